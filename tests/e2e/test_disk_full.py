"""A full disk: the recording folder lies on a small file system of its own
that fills up while the program records. The running recording is closed
with what it holds (finished, indexed, plays), the error report says so,
monitoring goes on; once space comes back a new recording begins within a
few seconds. No empty file is left, SIGTERM finishes the last one, and the
next start rebuilds the index the full disk kept from the first."""

import os
import time

from kelvor_e2e import (Program, Registry, small_disk, check, has_index, main, probe_duration,
                        start_desktop, wait_for_recording, wait_until)



def scenario(exe, db, work, artefacts):
    mount = small_disk(work, "96m")
    top = os.path.join(mount.path, "avi")
    os.makedirs(top)
    # The test pattern records into its folder under the recording folder.
    folder = os.path.join(top, "Kelvor test pattern")

    def recordings():
        if not os.path.isdir(folder):
            return []
        return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".avi"))

    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work, settings={"strzxylj": top}))
    prog.start()
    wait_for_recording(prog)
    first = wait_until(lambda: recordings()[0] if recordings() and
                       os.path.getsize(recordings()[0]) > 20_000 else None, 20,
                       "the first recording to grow")

    # The disk fills up.
    filler = os.path.join(mount.path, "filler")
    with open(filler, "wb", buffering=0) as f:
        os.posix_fallocate(f.fileno(), 0, mount.free_bytes() - 4096)
        try:  # what is left, to the last block
            while f.write(b"\0" * 4096):
                pass
        except OSError:
            pass
    wait_until(lambda: prog.query(
        f"select wjid from avib where strpath = '{first}'") == [(1,)], 20,
        "the recording to be finished once the disk is full")
    desk.screenshot("01-disk-full")
    time.sleep(4)  # tries of a new file while the disk stays full
    check(prog.alive(), "the program ended")
    check(prog.widget("MainFrm"), "the program does not answer")
    check("No space left" in prog.log() or "append frame" in prog.log(),
          "the error report does not say the recording failed")
    check(prog.query("select count(*) from avib where wjid = 0")[0][0] == 0,
          "a row of a recording that could not be written is open")
    empty = [f for f in os.listdir(folder) if os.path.getsize(os.path.join(folder, f)) == 0]
    check(not empty, f"empty recording files left: {empty}")
    held = os.path.getsize(first)

    # Space comes back: a new recording begins within a few seconds.
    os.unlink(filler)
    freed = time.monotonic()
    second = wait_until(lambda: next((f for f in recordings() if f != first and
                                      os.path.getsize(f) > 20_000), None), 15,
                        "a new recording once space came back")
    print(f"the first recording kept {held} bytes; a new one began "
          f"{time.monotonic() - freed:.1f} s after space came back")
    desk.screenshot("02-space-back")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    # The index of the recording the full disk cut short could not be
    # written; the next start rebuilds it.
    prog.start()
    wait_for_recording(prog, count=3)
    third = wait_until(lambda: next((f for f in recordings() if f not in (first, second)), None),
                       20, "the next run's recording")
    prog.stop()
    rows = prog.query("select strpath, wjid from avib order by iid")
    check([r[0] for r in rows] == [first, second, third] and
          recordings() == [first, second, third],
          f"rows {rows} and files {recordings()}, expected the three recordings")
    for path, wjid in rows:
        name = os.path.basename(path)
        check(wjid == 1, f"{name} is not finished")
        check(has_index(path), f"{name} has no index")
        d = probe_duration(path)
        check(d is not None and d > 0, f"{name} does not play")


if __name__ == "__main__":
    main(scenario)
