"""Camera lost and back: the test camera stops delivering for 10 s and
resumes. The program says so once, shows it on the monitoring mark, keeps
what it recorded, and goes on recording in a new file."""

import os
import time

from kelvor_e2e import (Program, Registry, check, check_recordings_finished, main, start_desktop, wait_for_recording, wait_until)

MESSAGE = "秒没有送出画面"


def scenario(exe, db, work, artefacts):
    pause = os.path.join(work, "camera-paused")
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work, camera=f"pattern:pausefile={pause}"))
    prog.start()
    wait_for_recording(prog)
    time.sleep(4)

    open(pause, "w").close()  # the camera stops sending frames
    wait_until(lambda: MESSAGE in prog.log(), 15, "the lost camera in the error report")
    desk.screenshot("01-camera-lost")
    check(prog.widget("SpeedButton3")["text"] == "停止监控", "monitoring was switched off")
    rows = prog.query("select wjid from avib")
    check(rows == [(1,)], f"the first recording is not finished while waiting: {rows}")
    time.sleep(10 - 5)
    os.unlink(pause)  # and comes back

    wait_for_recording(prog, count=2, timeout=20)
    time.sleep(4)
    desk.screenshot("02-camera-back")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")

    rows, durations = check_recordings_finished(prog, expect_files=2)
    check(len(rows) == 2, f"{len(rows)} recordings, expected two")
    check(all(d >= 3 for d in durations), f"recordings too short: {durations}")
    lines = [l for l in prog.log().splitlines() if MESSAGE in l]
    check(len(lines) == 1, f"the error report says it {len(lines)} times: {lines}")
    print(f"recordings of {durations[0]:.1f} s and {durations[1]:.1f} s around the loss")


if __name__ == "__main__":
    main(scenario)
