"""Nothing holds back the recorder: a fault at start-up (no database, a
settings file that cannot be written) is said in a box that waits for the
user while monitoring starts and records; SIGTERM ends the program in time
whatever box is open; at the entry password gate SIGTERM ends it at once."""

import os
import stat
import time

from kelvor_e2e import (Program, Registry, check, main, start_desktop, wait_until)


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))

    # No database and a settings file without write permission.
    prog = Registry.add(Program(desk, exe, db, work, name="faults", settings={"strjrjk": "1"}))
    os.unlink(prog.db_path)
    ini = os.path.join(prog.folder, "kelvor.ini")
    os.chmod(ini, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    prog.start()
    wait_until(lambda: prog.avi_files() and os.path.getsize(prog.avi_files()[0]) > 50_000, 30,
               "a recording that grows while the boxes wait")
    shot = desk.screenshot("01-boxes-waiting-recording-goes-on")
    texts = {w.get("text", "") for w in prog.widgets()}
    check("data error" in texts, "the database fault is not shown")
    check(any(t.startswith("Unable to write to") for t in texts),
          "the settings fault is not shown")
    size = os.path.getsize(prog.avi_files()[0])
    time.sleep(3)
    check(os.path.getsize(prog.avi_files()[0]) > size, "the recording stopped growing")
    took = prog.stop()
    check(took < 5, f"SIGTERM with the boxes open took {took:.1f} s")
    print(f"recorded {os.path.getsize(prog.avi_files()[0])} bytes behind two open boxes "
          f"({os.path.basename(shot)})")

    # The entry password gate stays a gate, and SIGTERM there ends at once.
    gate = Registry.add(Program(desk, exe, db, work, name="gate", settings={"strjrmm": "secret"}))
    gate.start(wait_window=False)
    wait_until(lambda: any(w["name"] == "Formlogin" for w in gate.widgets()), 20,
               "the entry password dialog")
    time.sleep(5)
    desk.screenshot("02-entry-gate")
    check(gate.query("select count(*) from avib") == [(0,)], "recording began behind the gate")
    check(not gate.avi_files(), "a recording file was made behind the gate")
    took = gate.stop()
    check(took < 5, f"SIGTERM at the gate took {took:.1f} s")


if __name__ == "__main__":
    main(scenario)
