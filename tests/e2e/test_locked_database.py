"""Another process holds the database locked while monitoring starts: the
window keeps answering, the recording is made, and its row is written as soon
as the lock goes; the stop that came during the lock lands after it, in
order."""

import os
import sqlite3
import time

from kelvor_e2e import (Program, Registry, check, check_recordings_finished, main, start_desktop,
                        wait_until)


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work))
    prog.start()
    prog.wait_ready()
    # Monitoring starts by itself a few seconds after the window shows.
    lock = sqlite3.connect(prog.db_path, timeout=10, isolation_level=None)
    lock.execute("begin exclusive")
    locked = time.monotonic()
    wait_until(lambda: prog.avi_files() and any(
        os.path.getsize(f) > 10_000 for f in prog.avi_files()), 30,
        "a recording that grows while the database is locked")
    slowest = 0.0
    for _ in range(5):
        t0 = time.monotonic()
        prog.widgets()
        slowest = max(slowest, time.monotonic() - t0)
        time.sleep(0.5)
    check(slowest < 2, f"the window took {slowest:.1f} s to answer while the database was locked")
    desk.screenshot("01-database-locked")
    # The user stops and starts monitoring again meanwhile.
    prog.click_widget("SpeedButton3")
    time.sleep(1.5)
    prog.click_widget("SpeedButton3")
    time.sleep(3)
    check(lock.execute("select count(*) from avib").fetchone()[0] == 0,
          "a row was written through the lock")

    lock.execute("commit")
    lock.close()
    held = time.monotonic() - locked
    wait_until(lambda: prog.query("select count(*) from avib")[0][0] == 2, 10,
               "the rows of both recordings once the lock is gone")
    check(prog.query("select wjid from avib order by iid") == [(1,), (0,)],
          "the first recording is not finished before the second began")
    print(f"database locked for {held:.1f} s; the window answered within {slowest:.2f} s; "
          f"both rows written in order after the lock")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    check_recordings_finished(prog, expect_files=2)


if __name__ == "__main__":
    main(scenario)
