"""Every window draws: each page, the help window, the picture controls,
the tray menu, a message box and the video window, each captured from the
screen as the user sees it, show their own content (not one colour, text
present)."""

import os
import time

from kelvor_e2e import (Program, Registry, assert_window_draws, check, choose_in_tray_menu, drag_files, main, make_video, open_tray_menu, start_desktop, wait_for_recording)


def rect(w):
    r = w["rect"]
    return (r["x"], r["y"], r["w"], r["h"])


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work))
    prog.start()
    wait_for_recording(prog)
    time.sleep(1)

    tray = desk.screenshot("00-tray-icon")
    from kelvor_e2e import tray_icon, region_stats
    colours, _ = region_stats(tray, rect({"rect": tray_icon(prog)}))
    check(colours > 4, "the tray icon is one colour")

    for i, page in enumerate(["视频监控", "视频回放", "基础数据设置", "帮助"]):
        prog.open_page(page)
        time.sleep(0.8)
        shot = desk.screenshot(f"01-page-{i}")
        main_rect = rect(prog.widget("MainFrm"))
        # The page below the tab bar; the live view may be black, so the
        # tab bar is included.
        # A page may be mostly its plain face (the help page holds one button).
        assert_window_draws(shot, main_rect, f"the page {page}", min_text=0.0003,
                            max_share=0.995)

    # The help window from the tray menu.
    choose_in_tray_menu(prog, "在线帮助")
    help_window = prog.widget("HelpWindow")
    time.sleep(0.8)
    assert_window_draws(desk.screenshot("02-help"), rect(help_window), "the help window")
    desk.key("Escape")
    time.sleep(0.5)

    # The tray menu itself.
    menu = open_tray_menu(prog)
    time.sleep(0.5)
    assert_window_draws(desk.screenshot("03-tray-menu"), rect(menu), "the tray menu")
    desk.key("Escape")
    time.sleep(0.5)

    # The picture controls of the camera.
    prog.open_page("视频监控")
    prog.click_widget("BitBtn3")
    dialog = prog.widget("PictureControlsDialog")
    time.sleep(0.8)
    assert_window_draws(desk.screenshot("04-picture-controls"), rect(dialog),
                        "the picture controls")
    desk.key("Escape")
    time.sleep(0.5)

    # The video window, and a message box: a file that cannot be played.
    clip = make_video(os.path.join(work, "clip.avi"), seconds=10)
    broken = os.path.join(work, "broken.mp3")
    open(broken, "wb").close()
    frame = prog.widget("MainFrm")["rect"]
    drag_files(desk, [clip], (frame["x"] + frame["w"] // 3, frame["y"] + frame["h"] // 2))
    video = prog.widget("FrmDisplayScr", timeout=15)
    time.sleep(1)
    assert_window_draws(desk.screenshot("05-video-window"), rect(video), "the video window")
    # A named pipe called like a song is no file to read: dropping it must
    # not stop the program in open() (it once hung there for good).
    fifo = os.path.join(work, "pipe.mp3")
    os.mkfifo(fifo)
    recording = prog.avi_files()[-1]
    size = os.path.getsize(recording)
    drag_files(desk, [fifo], (frame["x"] + frame["w"] // 3, frame["y"] + frame["h"] // 2))
    time.sleep(2)
    check(prog.widget("MainFrm"), "the program does not answer after the pipe was dropped")
    check(os.path.getsize(recording) > size, "recording stopped after the pipe was dropped")
    drag_files(desk, [broken], (frame["x"] + frame["w"] // 3, frame["y"] + frame["h"] // 2))
    box = prog.window("Kelvor视频录像监控软件", timeout=15)
    time.sleep(0.8)
    assert_window_draws(desk.screenshot("06-message-box"), rect(box), "the message box")
    # The desktop logs off while the box waits: the normal close path runs
    # (it once crashed here), the recording is finished.
    check(prog.alive(), "the program ended")
    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    check(prog.query("select wjid from avib") == [(1,)], "the recording was not finished")


if __name__ == "__main__":
    main(scenario)
