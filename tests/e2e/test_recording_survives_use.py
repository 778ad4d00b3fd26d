"""Recording survives use: for a minute the user plays a file, clicks the
main window, stops the player, opens and closes the tray menu and hides the
window to the tray and shows it again, all while the program monitors. The
recording lasts the wall-clock time and every row and file is finished."""

import os
import time

from kelvor_e2e import (Program, Registry, assert_window_draws, check, check_recordings_finished, choose_in_tray_menu, drag_files, main, main_window_visible, make_video, open_tray_menu, settings_written, start_desktop, wait_for_recording, wait_until)


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work))
    prog.start()
    started = wait_for_recording(prog)
    clip = make_video(os.path.join(work, "clip.avi"), seconds=20)

    # A file dropped on the window plays in the video window.
    frame = prog.widget("MainFrm")["rect"]
    drag_files(desk, [clip], (frame["x"] + frame["w"] // 3, frame["y"] + frame["h"] // 2))
    video = prog.widget("FrmDisplayScr", timeout=15)
    shot = desk.screenshot("01-playing")
    r = video["rect"]
    assert_window_draws(shot, (r["x"], r["y"], r["w"], r["h"]), "the video window")

    # The first click on the main window while a file plays.
    desk.click(frame["x"] + 200, frame["y"] + 300)
    time.sleep(2)
    # ■ in the player.
    prog.open_page("视频回放")
    prog.click_widget("stopBtn")
    time.sleep(2)
    desk.screenshot("02-stopped")
    # The tray menu opened and closed with Esc.
    open_tray_menu(prog)
    desk.screenshot("03-tray-menu")
    desk.key("Escape")
    time.sleep(2)
    # Hidden to the tray and shown again.
    choose_in_tray_menu(prog, "隐藏界面")
    wait_until(lambda: not main_window_visible(prog), 10, "the window to hide")
    time.sleep(3)
    choose_in_tray_menu(prog, "显示界面")
    wait_until(lambda: main_window_visible(prog), 10, "the window to show again")
    prog.open_page("视频监控")
    time.sleep(1)
    shot = desk.screenshot("04-shown-again")
    live = prog.widget("ImageEnView1")["rect"]
    assert_window_draws(shot, (live["x"], live["y"], live["w"], live["h"]), "the live view")
    check(prog.widget("SpeedButton3")["text"] == "停止监控", "monitoring is not shown as running")

    # Monitoring goes on to a minute.
    time.sleep(max(0.0, 60 - (time.monotonic() - started)))
    stop_at = time.monotonic()
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    wall = stop_at - started
    rows, durations = check_recordings_finished(prog, expect_files=1)
    check(len(rows) == 1, f"{len(rows)} recordings, expected one")
    check(abs(durations[0] - wall) <= 2.0,
          f"the recording lasts {durations[0]:.1f} s of {wall:.1f} s of monitoring")
    settings_written(prog)
    print(f"recorded {durations[0]:.1f} s in {wall:.1f} s of monitoring")


if __name__ == "__main__":
    main(scenario)
