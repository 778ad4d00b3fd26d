"""Without a window manager the main window still covers the screen's
available area, with its content laid out in full."""

import time

from kelvor_e2e import (Program, Registry, assert_window_draws, check, main, start_desktop)


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts, wm=False, tray=False))
    prog = Registry.add(Program(desk, exe, db, work, camera=None))
    prog.start()
    time.sleep(2.5)
    r = prog.widget("MainFrm")["rect"]
    shot = desk.screenshot("01-main-window")
    w, h = desk.size
    check((r["x"], r["y"], r["w"], r["h"]) == (0, 0, w, h),
          f"the main window is at {r}, not over the whole screen {w}x{h}")
    # The device group on the right (the live view is black without a camera).
    group = prog.widget("SpeedButton3")["rect"]
    assert_window_draws(shot, (group["x"] - 20, 0, w - group["x"] + 20, h), "the main window")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")


if __name__ == "__main__":
    main(scenario)
