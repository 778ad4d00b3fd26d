"""The player plays again and again: play, stop, play; pause, play; play
the other entry; ten times in a row while the program records. The program
stays up, and SIGTERM afterwards closes it in time with the recording
indexed, its row finished and the settings written."""

import os
import time

from kelvor_e2e import (Program, Registry, check, check_recordings_finished, drag_files, main, make_video, settings_written, start_desktop, wait_for_recording, wait_until)


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work))
    prog.start()
    wait_for_recording(prog)
    clips = [make_video(os.path.join(work, f"clip{i}.avi"), seconds=8) for i in (1, 2)]
    frame = prog.widget("MainFrm")["rect"]
    drag_files(desk, clips, (frame["x"] + frame["w"] // 3, frame["y"] + frame["h"] // 2))
    prog.widget("FrmDisplayScr", timeout=15)
    prog.open_page("视频回放")

    def alive(step):
        check(prog.alive(), f"the program ended at {step} (code {prog.proc.returncode})")

    for round_ in range(10):
        for step, pause in (("stopBtn", 0.4), ("playBtn", 0.8), ("pauseBtn", 0.4),
                            ("playBtn", 0.6), ("NextBtn", 0.8)):
            prog.click_widget(step)
            time.sleep(pause)
            alive(f"round {round_ + 1}, {step}")
        if round_ == 0:
            desk.screenshot("01-first-round")
    # The crash came 6 to 9 s after a second play.
    time.sleep(10)
    alive("the wait after the rounds")
    desk.screenshot("02-after-ten-rounds")
    prog.open_page("视频监控")
    check(prog.widget("SpeedButton3", timeout=5)["text"] == "停止监控", "monitoring stopped")

    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    check_recordings_finished(prog, expect_files=1)
    settings_written(prog)


if __name__ == "__main__":
    main(scenario)
