"""A network camera recorded for a minute, then gone and stalled.

The settings file names an RTSP camera (a local GStreamer server behind a
login, H.264 at 25 frames a second, a figure walking across the picture
every 6 s) as the chosen device, with automatic start and alarms on. The
program starts it by itself and records it:

 - a minute: every frame the server sent is in the recording (within 2 %),
   the recording lasts as long as the frames took to come (within 2 %), and
   the walking figure raised alarms;
 - the server killed for 20 s and started again: one line in the error
   report, the first recording finished and indexed, a new one afterwards;
 - the server stopped (SIGSTOP, a stalled camera): the running recording is
   finished and indexed, and SIGTERM during the stall ends the program
   within 5 s."""

import os
import time

from kelvor_e2e import (Program, Registry, RtspServer, camera_entry, check, count_frames,
                        has_index, main, probe_duration, start_desktop, wait_for_recording,
                        wait_until)

PASSWORD = "Kelvor:pass@42"
MESSAGE = "秒没有送出画面"


def scenario(exe, db, work, artefacts):
    server = Registry.add(RtspServer(user="admin", password=PASSWORD))
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(
        desk, exe, db, work, camera="pattern",
        settings={"strdrive": "yard", "strjrjk": "1", "strsfbj": "1"},
        cameras=[camera_entry("yard", server.address(), "admin", PASSWORD)]))
    prog.start()
    wait_for_recording(prog, timeout=30)
    combo = prog.widget("ComboBox1")
    check(combo["items"][combo["current"]] == "yard",
          f"the chosen camera was not chosen again: {combo['items']} at {combo['current']}")
    time.sleep(60)
    desk.screenshot("01-a-minute")

    # Gone for 20 s.
    sent = server.frames()
    server.kill()
    wait_until(lambda: MESSAGE in prog.log(), 20, "the lost camera in the error report")
    first = prog.query("select strpath, wjid from avib order by iid")
    check(len(first) == 1 and first[0][1] == 1, f"the first recording is not finished: {first}")
    path = first[0][0]
    check(has_index(path), "the first recording has no index")
    frames = count_frames(path)
    duration = probe_duration(path)
    check(frames is not None and abs(frames - sent) <= 0.02 * sent,
          f"{frames} frames recorded of {sent} sent")
    check(duration is not None and abs(duration - sent / 25) <= 0.02 * sent / 25,
          f"the recording lasts {duration} s for {sent / 25:.1f} s of frames")
    alarms = prog.query("select count(*) from bjb")[0][0]
    check(alarms > 0, "the walking figure raised no alarm")
    print(f"a minute: {frames} frames recorded of {sent} sent, {duration:.2f} s for "
          f"{sent / 25:.2f} s of frames, {alarms} alarm snapshots")
    time.sleep(20 - 5)
    server.start()
    wait_for_recording(prog, count=2, timeout=90)
    time.sleep(5)
    desk.screenshot("02-back")

    # Stalled: the recording is finished, and SIGTERM still ends the program.
    server.pause()
    wait_until(lambda: prog.query("select wjid from avib order by iid") == [(1,), (1,)], 40,
               "the stalled camera's recording to be finished")
    desk.screenshot("03-stalled")
    took = prog.stop()
    check(took < 5, f"SIGTERM during the stall took {took:.1f} s")
    server.resume()
    rows = prog.query("select strpath, wjid from avib order by iid")
    check(all(w == 1 for _, w in rows), f"unfinished rows: {rows}")
    for p, _ in rows:
        check(has_index(p), f"{os.path.basename(p)} has no index")
    lines = [l for l in prog.log().splitlines() if MESSAGE in l]
    check(len(lines) == 1, f"the error report printed the loss {len(lines)} times: {lines}")
    check(PASSWORD not in prog.log(), "the password is in the program's output")
    print(f"SIGTERM during the stall: {took:.2f} s; {len(rows)} recordings, all indexed")


if __name__ == "__main__":
    main(scenario)
