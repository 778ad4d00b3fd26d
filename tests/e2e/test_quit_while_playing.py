"""Ending the program while a dropped file plays in the video window: SIGTERM
(the desktop's log-off), SIGINT (Ctrl+C), the tray's "退出" and closing the
main window (Alt+F4). Each ends through the close path within 5 s with exit
code 0 and no X error, the recording finished and indexed and the settings
written.

The first run also searches the dropped files: four files with Chinese names
dropped on the monitoring page, Alt+T, the initials of one of them and Enter
play that file (the playback page's own query must not empty the list)."""

import os
import signal
import subprocess
import time

from kelvor_e2e import (Failure, Program, Registry, check, check_recordings_finished,
                        choose_in_tray_menu, drag_files, main, make_video, settings_written,
                        start_desktop, wait_for_recording, wait_until)

# Names and their pinyin initials; the last one dropped is the one a drop plays.
CLIPS = [("视频监控", "spjk"), ("停车场", "tcc"), ("大门口", "dmk"), ("仓库", "ck")]


def video_window_title(prog):
    """The file the video window shows (its title bar), or None."""
    for w in prog.widgets():
        if w["name"] == "TitleLb" and w["window"] == "FrmDisplayScr":
            return w.get("text")
    return None


def drop_and_play(desk, prog, paths):
    frame = prog.widget("MainFrm")["rect"]
    drag_files(desk, paths, (frame["x"] + frame["w"] // 3, frame["y"] + frame["h"] // 2))
    return wait_until(lambda: video_window_title(prog), 15, "the video window")


def wait_end(prog, timeout=5):
    t0 = time.monotonic()
    try:
        rc = prog.proc.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure(f"the program did not end within {timeout} s")
    return rc, time.monotonic() - t0


def ends_cleanly(prog, how, rc, took):
    check(took < 5, f"{how} while a file played took {took:.1f} s")
    log = prog.log()
    check("X Error" not in log, f"{how} while a file played met an X error:\n{log[-1500:]}")
    check("another thread" not in log, f"{how}: the program left from another thread")
    check(rc == 0, f"{how} while a file played ended with code {rc}")
    rows, durations = check_recordings_finished(prog)
    settings_written(prog)
    print(f"{how} while a file played: code 0 in {took:.2f} s, {len(rows)} recording(s) "
          f"finished and indexed")


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    clips = [make_video(os.path.join(work, f"{name}.avi"), seconds=30) for name, _ in CLIPS]

    # SIGTERM, after the search found a dropped file.
    prog = Registry.add(Program(desk, exe, db, work, name="sigterm"))
    prog.start()
    wait_for_recording(prog)
    title = drop_and_play(desk, prog, clips)
    check("仓库" in title, f"the drop played {title!r}, not the last file dropped")
    # Back to the main window, which the video window took the focus from.
    desk.xdo("windowactivate", "--sync", desk.window_ids("^Kelvor视频监控$")[0])
    desk.key("alt+t")
    desk.xdo("type", "--delay", "80", "spjk")
    desk.key("Return")
    wait_until(lambda: "视频监控" in (video_window_title(prog) or ""), 10,
               "Alt+T, spjk and Enter to play 视频监控.avi")
    desk.screenshot("01-search-played")
    time.sleep(3)
    prog.proc.send_signal(signal.SIGTERM)
    ends_cleanly(prog, "SIGTERM", *wait_end(prog))

    # SIGINT.
    prog = Registry.add(Program(desk, exe, db, work, name="sigint"))
    prog.start()
    wait_for_recording(prog)
    drop_and_play(desk, prog, clips[:1])
    time.sleep(3)
    prog.proc.send_signal(signal.SIGINT)
    ends_cleanly(prog, "SIGINT", *wait_end(prog))

    # The tray's "退出".
    prog = Registry.add(Program(desk, exe, db, work, name="tray"))
    prog.start()
    wait_for_recording(prog)
    drop_and_play(desk, prog, clips[:1])
    time.sleep(3)
    choose_in_tray_menu(prog, "退出")
    ends_cleanly(prog, "the tray's 退出", *wait_end(prog))

    # Closing the main window.
    prog = Registry.add(Program(desk, exe, db, work, name="close"))
    prog.start()
    wait_for_recording(prog)
    drop_and_play(desk, prog, clips[:1])
    time.sleep(3)
    main_id = desk.window_ids("^Kelvor视频监控$")[0]
    desk.xdo("windowactivate", "--sync", main_id)
    desk.screenshot("02-before-close")
    desk.key("alt+F4")
    ends_cleanly(prog, "closing the main window", *wait_end(prog))


if __name__ == "__main__":
    main(scenario)
