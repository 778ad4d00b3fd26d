"""Alarm review: with alarms on, the test camera's figure walks in and the
program keeps alarm snapshots. The user opens the page "报警画面显示": the
date fields show the last month, the list holds the snapshots numbered 1 ... n
and the wall shows each as a thumbnail of its own picture with its time. A
click on a thumbnail opens the preview on that snapshot; "返回" closes it.
"删除" asks, and after Yes the listed snapshots are gone with their files and
rows; the ones taken since the page was opened stay (and are listed)."""

import datetime
import os
import time

from PIL import Image, ImageChops, ImageStat

from kelvor_e2e import (Program, Registry, assert_window_draws, check, main, region_stats, start_desktop, wait_until)

# The figure walks in 6 s after the camera starts and again every 6 s, for 3 s.
CAMERA = "pattern:interval=6,duration=3"
PREVIEW_BACKGROUND = (235, 242, 255)
WALL_TILE = (214, 224, 238)  # the main colour of the wall's background tile


def rect(w):
    r = w["rect"]
    return (r["x"], r["y"], r["w"], r["h"])


def shown_time(stored):
    """The time as the program shows it: "yyyy-MM-dd H:mm:ss"."""
    t = datetime.datetime.strptime(stored, "%Y-%m-%d %H:%M:%S")
    return f"{t:%Y-%m-%d} {t.hour}:{t:%M:%S}"


def snapshots_on_disk(prog):
    """The alarm rows whose JPEG exists: [(iid, strpath, bjsj, sendbz)]."""
    rows = prog.query("select iid, strpath, bjsj, sendbz from bjb order by iid")
    return [r for r in rows if r[1] and os.path.isfile(r[1])]


def picture_difference(shot, box, path):
    """Mean difference (0 ... 255) between the picture file scaled into box
    (x, y, w, h) and what the screen shows there."""
    x, y, w, h = box
    screen = Image.open(shot).convert("RGB").crop((x, y, x + w, y + h))
    picture = Image.open(path).convert("RGB").resize((w, h), Image.BILINEAR)
    return sum(ImageStat.Stat(ImageChops.difference(screen, picture)).mean) / 3


def picture_box(shot, area, background):
    """The part of area (x, y, w, h) of a screenshot that differs from the
    plain background around a centred picture; None when there is none."""
    x, y, w, h = area
    crop = Image.open(shot).convert("RGB").crop((x, y, x + w, y + h))
    plain = Image.new("RGB", crop.size, background)
    diff = ImageChops.difference(crop, plain).convert("L").point(lambda v: 255 if v > 12 else 0)
    bbox = diff.getbbox()
    if not bbox:
        return None
    left, top, right, bottom = bbox
    return (x + left, y + top, right - left, bottom - top)


def colour_share(png, box, colour):
    x, y, w, h = box
    crop = Image.open(png).convert("RGB").crop((x, y, x + w, y + h))
    counts = dict((c, n) for n, c in crop.getcolors(maxcolors=1 << 20) or [])
    return counts.get(colour, 0) / max(1, w * h)


def thumbnail_box(item, path, side=150, frame=3):
    """Where the wall draws a snapshot's picture inside its cell: the 150 x
    150 box inside the red frame's room, the picture scaled into it and
    centred."""
    with Image.open(path) as img:
        pw, ph = img.size
    scale = min(side / pw, side / ph, 1.0)
    w, h = round(pw * scale), round(ph * scale)
    bx, by = item["x"] + frame, item["y"] + frame
    return (bx + (side - w) // 2, by + (side - h) // 2, w, h)


def scenario(exe, db, work, artefacts):
    desk = Registry.add(start_desktop(work, artefacts))
    prog = Registry.add(Program(desk, exe, db, work, camera=CAMERA,
                                settings={"strsfbj": "1"}))
    prog.start()
    today = datetime.date.today()

    # The figure walks in; the program keeps at least two snapshots.
    wait_until(lambda: len(snapshots_on_disk(prog)) >= 2, 60,
               "two alarm rows with their snapshot files")
    jpg_folder = os.path.join(prog.folder, "sourcejpg")

    # The user opens the alarm page.
    prog.open_page("报警画面显示")
    wall = wait_until(lambda: (lambda w: w if w.get("rows", 0) >= 2 else None)(
        prog.widget("ImageEnMView2")), 20, "thumbnails on the wall")
    grid = prog.widget("DBGrid1")
    check(grid["headers"] == ["序号", "时间", "目录", "摄像机"],
          f"the list's columns: {grid['headers']}")
    check(grid["rows"] >= 2, f"the list holds {grid['rows']} rows")

    # The date fields show the last month.
    check(prog.widget("alarmDateFrom")["text"] == f"{today - datetime.timedelta(days=30):%Y-%m-%d}",
          f"the from-field shows {prog.widget('alarmDateFrom')['text']!r}")
    check(prog.widget("alarmDateTo")["text"] == f"{today:%Y-%m-%d}",
          f"the to-field shows {prog.widget('alarmDateTo')['text']!r}")

    # Every thumbnail on screen has arrived before the screenshot.
    def wall_loaded():
        w = prog.widget("ImageEnMView2")
        items = w.get("items", [])
        return w if items and all(i["picture"] for i in items) else None
    wall = wait_until(wall_loaded, 20, "the thumbnails' pictures")
    grid = prog.widget("DBGrid1")
    time.sleep(0.5)
    shot = desk.screenshot("01-alarm-page")
    assert_window_draws(shot, rect(prog.widget("MainFrm")), "the alarm page",
                        min_text=0.0003, max_share=0.995)

    # The list: rows numbered 1 ... n in the order of the table, each with
    # its alarm time; every listed snapshot exists, so the wall holds one
    # thumbnail per row, in the list's order.
    stored = {r[1]: r for r in prog.query("select iid, strpath, bjsj, sendbz from bjb")}
    listed = [i["texts"] for i in grid["items"]]
    check(listed, "the list shows no row")
    for n, (number, shown, path, camera) in enumerate(listed, start=1):
        check(number == str(n), f"list row {n} is numbered {number!r}")
        check(camera == "Kelvor test pattern", f"list row {n} names the camera {camera!r}")
        check(path in stored, f"list row {n} names {path}, which is no alarm row")
        check(shown == shown_time(stored[path][2]),
              f"list row {n} shows {shown!r} for {stored[path][2]!r}")
        check(os.path.dirname(path) == jpg_folder, f"list row {n}: {path} not in sourcejpg")
    iids = [stored[p][0] for _, _, p, _ in listed]
    check(iids == sorted(iids), f"the list is not in the table's order: {iids}")
    check(wall["rows"] == grid["rows"],
          f"{wall['rows']} thumbnails for {grid['rows']} listed snapshots")
    check(wall["selected"] == [0], f"the wall's selection on opening: {wall['selected']}")

    # The wall draws each thumbnail on screen: its own picture, its time
    # under it.
    colours, _ = region_stats(shot, rect(wall))
    check(colours > 50, f"the wall draws only {colours} colours")
    x, y, w, h = rect(wall)
    below = max(i["y"] + i["h"] for i in wall["items"]) + 10
    if below < y + h - 20:
        share = colour_share(shot, (x, below, w, y + h - below), WALL_TILE)
        check(share > 0.5, f"the wall's background is not tiled ({share:.0%} tile colour)")
    diffs = []
    for item in wall["items"]:
        if item["h"] < 150 + 3 + 18 or item["row"] >= len(listed):
            continue  # cut off by the wall's edge, or a row the list has not scrolled to
        _, shown, path, _ = listed[item["row"]]
        check(item["texts"] == [f"时间:{shown}"],
              f"thumbnail {item['row']} is captioned {item['texts']}, its row shows {shown!r}")
        box = thumbnail_box(item, path)
        colours, top = region_stats(shot, box)
        check(colours > 30 and top < 0.9,
              f"thumbnail {item['row']} looks blank: {colours} colours, {top:.0%} of one")
        diff = picture_difference(shot, box, path)
        diffs.append(diff)
        check(diff < 20, f"thumbnail {item['row']} does not show {os.path.basename(path)} "
                         f"(mean difference {diff:.1f})")

    # A click on the second thumbnail opens the preview on its snapshot.
    second = next(i for i in wall["items"] if i["row"] == 1)
    desk.click(second["x"] + second["w"] // 2, second["y"] + 3 + 75)
    preview = prog.window("图片预览", timeout=15)
    clicked_path = listed[1][2]
    grid = prog.widget("DBGrid1")
    check(grid["current"] == 1, f"the list stands on row {grid['current']} after the click")
    view = prog.widget("ImageEnVect1")
    time.sleep(1)
    shot = desk.screenshot("02-preview")
    assert_window_draws(shot, rect(preview), "the preview window", min_text=0.0, max_share=0.99)
    box = picture_box(shot, rect(view), PREVIEW_BACKGROUND)
    check(box is not None and box[2] > 300 and box[3] > 200,
          f"the preview shows no picture of size (area {box})")
    diff = picture_difference(shot, box, clicked_path)
    diffs.append(diff)
    check(diff < 20, f"the preview does not show {os.path.basename(clicked_path)} "
                     f"(mean difference {diff:.1f})")
    prog.click_widget("SpeedButton6")
    wait_until(lambda: not any(w.get("title") == "图片预览" for w in prog.widgets()), 10,
               "the preview to close")
    # Back on the page, the clicked thumbnail wears the red frame.
    time.sleep(0.5)
    desk.screenshot("03-back-from-preview")
    wall = prog.widget("ImageEnMView2")
    check(wall["selected"] == [1], f"the wall's selection after the click: {wall['selected']}")

    # "删除", and Yes in the question box.
    listed_paths = [p for _, _, p, _ in listed]
    for p in listed_paths:
        check(os.path.isfile(p), f"{p} went before the deletion")
    prog.click_widget("alarmDelete")
    box_window = prog.window("提示", timeout=15)
    time.sleep(0.5)
    desk.screenshot("04-delete-question")
    b = box_window["rect"]
    yes = [w for w in prog.widgets()
           if w["class"] == "QPushButton" and w.get("text", "").replace("&", "") in ("Yes", "是(Y)", "是")
           and b["x"] <= w["rect"]["x"] < b["x"] + b["w"] and b["y"] <= w["rect"]["y"] < b["y"] + b["h"]]
    check(yes, "the question box has no Yes button")
    desk.click(yes[0]["rect"]["x"] + yes[0]["rect"]["w"] // 2,
               yes[0]["rect"]["y"] + yes[0]["rect"]["h"] // 2)
    wait_until(lambda: not any(w.get("title") == "提示" for w in prog.widgets()), 10,
               "the question box to close")

    # The listed snapshots are gone, files and rows. The snapshots the
    # figure left since the page was opened were never listed: they keep
    # file and row (and wait to be mailed), and the page lists them now.
    def relisted():
        # The list shows the rows left, in order; snapshots may come in after.
        grid = prog.widget("DBGrid1")
        shown = [i["texts"][2] for i in grid["items"]]
        rows = [p for (p,) in prog.query("select strpath from bjb order by iid")]
        wall = prog.widget("ImageEnMView2")
        return grid if shown == rows[:len(shown)] and wall["rows"] == grid["rows"] else None
    grid = wait_until(relisted, 15, "the page to list what is left")
    left_listed = [i["texts"][2] for i in grid["items"] if i["texts"][2] in listed_paths]
    check(not left_listed, f"the list still shows deleted snapshots: {left_listed}")
    left_files = [p for p in listed_paths if os.path.exists(p)]
    check(not left_files, f"snapshot files left after the deletion: {left_files}")
    left_rows = prog.query("select strpath, sendbz from bjb")
    check(not [p for p, _ in left_rows if p in listed_paths],
          f"rows of deleted snapshots are left: {left_rows}")
    check(all(os.path.isfile(p) for p, _ in left_rows),
          "a snapshot that was not listed lost its file")
    wall = prog.widget("ImageEnMView2")
    time.sleep(0.5)
    shot = desk.screenshot("05-deleted")
    if grid["rows"] == 0:
        share = colour_share(shot, rect(wall), WALL_TILE)
        check(share > 0.5, f"the emptied wall still draws thumbnails ({share:.0%} tile colour)")
    check(prog.alive(), "the program ended")

    took = prog.stop()
    check(took < 5, f"SIGTERM took {took:.1f} s")
    print(f"reviewed and deleted {len(listed)} alarm snapshots; pictures on screen differ "
          f"from their files by {max(diffs):.1f} at most (of 255)")


if __name__ == "__main__":
    main(scenario)
