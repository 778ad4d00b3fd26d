"""A log-off (SIGTERM) or Ctrl+C (SIGINT) ends the program through its close
path within 5 s whatever dialog the user left open: the exit password asked
by "退出", the help window, the date picker of the playback page. Each time
the recording is finished and indexed and the settings are written."""

import signal

from kelvor_e2e import (Program, Registry, check, check_recordings_finished, choose_in_tray_menu,
                        main, settings_written, start_desktop, wait_for_recording, wait_until)


def ends_cleanly(prog, sig, what):
    took = prog.stop(sig=sig)
    check(took < 5, f"{sig.name} with {what} open took {took:.1f} s")
    rows, durations = check_recordings_finished(prog)
    settings_written(prog)
    print(f"{sig.name} with {what} open: ended in {took:.1f} s, "
          f"{len(rows)} recording(s) of {sum(durations):.1f} s, all finished and indexed")


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))

    # The exit password: pass the entry gate, then ask to quit from the tray.
    prog = Registry.add(Program(desk, exe, db, work, name="password",
                                settings={"strjrmm": "secret"}))
    prog.start(wait_window=False)
    wait_until(lambda: any(w["name"] == "Formlogin" for w in prog.widgets()), 20,
               "the entry password dialog")
    desk.xdo("type", "--delay", "50", "secret")
    prog.click_widget("BitBtn1")  # "确定": the dialog takes no Enter
    prog.main_window()
    wait_for_recording(prog)
    choose_in_tray_menu(prog, "退出")
    wait_until(lambda: any(w["name"] == "Formlogout" for w in prog.widgets()), 10,
               "the exit password dialog")
    desk.screenshot("01-exit-password")
    ends_cleanly(prog, signal.SIGINT, "the exit password dialog")

    # The help window, from the tray menu.
    prog = Registry.add(Program(desk, exe, db, work, name="help"))
    prog.start()
    wait_for_recording(prog)
    choose_in_tray_menu(prog, "在线帮助")
    prog.window("在线帮助")
    desk.screenshot("02-help-window")
    ends_cleanly(prog, signal.SIGTERM, "the help window")

    # The date picker of the playback page.
    prog = Registry.add(Program(desk, exe, db, work, name="picker"))
    prog.start()
    wait_for_recording(prog)
    prog.open_page("视频回放")
    prog.click_widget("dateFrom")
    prog.click_widget("dateFromButton")
    prog.window("选择日期")
    desk.screenshot("03-date-picker")
    ends_cleanly(prog, signal.SIGINT, "the date picker")


if __name__ == "__main__":
    main(scenario)
