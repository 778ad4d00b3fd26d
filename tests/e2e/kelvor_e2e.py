"""The user-level test desk: a display server with a window manager and a tray
host, the real program in a temporary program folder, and a user's hands
(xdotool through XTEST) and eyes (captures of the screen).

Each scenario is a script of its own, started by CTest as
    test_<name>.py <program> <database> <artefact folder>
and ends with exit code 0 when every check held. Screenshots and the
program's log are kept in the artefact folder.
"""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

from PIL import Image


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, timeout, what, interval=0.1):
    """Polls until predicate() gives a true value, which it returns."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Desktop:
    """Xvfb at a laptop's size, openbox as window manager and trayer as tray
    host. The display is guarded by a cookie of ours; when the usual sockets
    cannot be reached the server is started again listening on its socket file
    only, then on loopback TCP only."""

    def __init__(self, work, artefacts, wm=True, tray=True, size=(1366, 768), server_args=()):
        self.work = work
        self.artefacts = artefacts
        self.size = size
        self.procs = []
        self.xauth = os.path.join(work, "Xauthority")
        open(self.xauth, "w").close()
        self.cookie = os.urandom(16).hex()
        # The server keeps its screen in a file there: the pixels a user sees.
        self.fbdir = os.path.join(work, "fb")
        os.makedirs(self.fbdir, exist_ok=True)
        self.server_args = ["-fbdir", self.fbdir] + list(server_args)
        self.display = None
        for how in ("sockets", "file", "tcp"):
            if self._start_server(how):
                break
        check(self.display is not None, "no display server could be reached")
        if wm:
            self._spawn(["openbox", "--sm-disable"], "openbox")
            try:
                wait_until(self._wm_running, 30, "the window manager")
            except Failure:
                with open(os.path.join(work, "openbox.log"), errors="replace") as f:
                    raise Failure(f"the window manager did not start: {f.read()[-2000:]}")
        if tray:
            self._spawn(["trayer", "--edge", "bottom", "--align", "right",
                         "--widthtype", "request", "--height", "24",
                         "--SetDockType", "true", "--SetPartialStrut", "true",
                         "--transparent", "false", "--tint", "0x808080"], "trayer")
            wait_until(lambda: self.window_ids("trayer", by="class"), 30, "the tray host")

    # ---------------------------------------------------------------- server
    def _start_server(self, how):
        """Starts Xvfb on a display number of our own choosing, with our
        cookie in place before it starts, so that no other server (one still
        shutting down on a reused number) can answer for it."""
        import random
        listen = {"sockets": ["-nolisten", "tcp"],
                  "file": ["-nolisten", "tcp", "-nolisten", "local"],
                  "tcp": ["-listen", "tcp", "-nolisten", "local", "-nolisten", "unix"]}[how]
        host = "127.0.0.1" if how == "tcp" else ""
        log = open(os.path.join(self.work, "xvfb.log"), "ab")
        w, h = self.size
        for _ in range(5):
            number = random.randint(200, 30000)
            if os.path.exists(f"/tmp/.X{number}-lock"):
                continue
            display = f"{host}:{number}"
            subprocess.run(["xauth", "-f", self.xauth, "-q", "add", display,
                            "MIT-MAGIC-COOKIE-1", self.cookie], check=False)
            proc = subprocess.Popen(["Xvfb", f":{number}", "-auth", self.xauth, "-noreset",
                                     "-screen", "0", f"{w}x{h}x24"] + self.server_args + listen,
                                    stdout=log, stderr=log)
            for _ in range(100):
                if proc.poll() is not None:
                    break
                r = subprocess.run(["xdpyinfo"], env=self._env(display),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                if r.returncode == 0 and proc.poll() is None:
                    self.display = display
                    self.procs.append(proc)
                    return True
                time.sleep(0.1)
            proc.kill()
            proc.wait()
        return False

    def _env(self, display=None):
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env["DISPLAY"] = display or self.display
        env["XAUTHORITY"] = self.xauth
        return env

    @property
    def env(self):
        return self._env()

    def _spawn(self, argv, name):
        log = open(os.path.join(self.work, f"{name}.log"), "ab")
        self.procs.append(subprocess.Popen(argv, env=self.env, stdout=log, stderr=log))

    def _wm_running(self):
        r = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"])
        return "window id" in r

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        self.procs = []

    # ---------------------------------------------------------------- hands
    def run(self, argv, check_rc=False):
        r = subprocess.run(argv, env=self.env, capture_output=True, text=True)
        if check_rc and r.returncode != 0:
            raise Failure(f"{argv[0]} failed: {r.stderr.strip()}")
        return r.stdout

    def xdo(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args])

    def move_to(self, x, y):
        # "--sync" waits for the pointer to move, which it never does when it
        # is there already (a second click on the same button).
        here = dict(line.split("=", 1) for line in
                    self.xdo("getmouselocation", "--shell").split() if "=" in line)
        if (here.get("X"), here.get("Y")) == (str(int(x)), str(int(y))):
            return
        self.xdo("mousemove", "--sync", int(x), int(y))

    def click(self, x, y, button=1, double=False):
        self.move_to(x, y)
        time.sleep(0.05)
        if double:
            self.xdo("click", "--repeat", 2, "--delay", 80, button)
        else:
            self.xdo("click", button)
        time.sleep(0.15)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)
        time.sleep(0.15)

    def window_ids(self, pattern, by="name"):
        out = self.xdo("search", "--onlyvisible", f"--{by}", pattern)
        return [int(w) for w in out.split()]

    def geometry(self, wid):
        """The window's client area on the screen (x, y, w, h). xdotool's own
        figure adds the frame's title bar height once more under openbox."""
        out = self.run(["xwininfo", "-id", str(wid)])
        vals = {}
        for line in out.splitlines():
            if ":" in line:
                k, v = line.split(":", 1)
                vals[k.strip()] = v.strip()
        return (int(vals["Absolute upper-left X"]), int(vals["Absolute upper-left Y"]),
                int(vals["Width"]), int(vals["Height"]))

    def active_window(self):
        out = self.xdo("getactivewindow").strip()
        return int(out) if out else None

    # ---------------------------------------------------------------- eyes
    def screenshot(self, name):
        """The whole screen as the user sees it: the server's own screen
        memory, not an image asked of a window (asked of the root window,
        xwd gives black where openbox frames a newly mapped window)."""
        path = os.path.join(self.artefacts, f"{name}.png")
        self.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"])  # a round trip to the server
        self.run(["convert", "xwd:" + os.path.join(self.fbdir, "Xvfb_screen0"), path],
                 check_rc=True)
        return path

    def work_area(self):
        out = self.run(["xprop", "-root", "_NET_WORKAREA"])
        if "=" not in out:
            return (0, 0) + self.size
        nums = [int(v) for v in out.split("=", 1)[1].replace(",", " ").split()]
        return tuple(nums[:4])


def region_stats(png, rect):
    """Distinct colours and the share of the most common colour inside rect
    (x, y, w, h) of a screenshot."""
    img = Image.open(png).convert("RGB")
    x, y, w, h = rect
    x, y = max(0, x), max(0, y)
    crop = img.crop((x, y, min(img.width, x + w), min(img.height, y + h)))
    colours = crop.getcolors(maxcolors=1 << 20) or []
    total = sum(c for c, _ in colours) or 1
    top = max((c for c, _ in colours), default=0)
    return len(colours), top / total


def dark_pixel_share(png, rect, limit=90):
    """Share of pixels darker than `limit` (text strokes on a light window)."""
    img = Image.open(png).convert("L")
    x, y, w, h = rect
    crop = img.crop((max(0, x), max(0, y), min(img.width, x + w), min(img.height, y + h)))
    hist = crop.histogram()
    total = sum(hist) or 1
    return sum(hist[:limit]) / total


def assert_window_draws(png, rect, what, min_text=0.002, max_share=0.97):
    """The window's own content is there: not one uniform colour (a black or
    blank window), and dark text pixels on a light face."""
    colours, top_share = region_stats(png, rect)
    check(colours >= 8 and top_share < max_share,
          f"{what} looks blank in {os.path.basename(png)}: {colours} colours, "
          f"{top_share:.1%} of one colour")
    dark = dark_pixel_share(png, rect)
    check(dark < 0.6, f"{what} is mostly dark ({dark:.0%}) in {os.path.basename(png)}")
    check(dark > min_text, f"{what} shows no text in {os.path.basename(png)}")


class Program:
    """The built program copied into a fresh program folder and started on
    the desktop, with the test camera and a home folder of its own."""

    def __init__(self, desktop, exe, db, work, camera="pattern", settings=None, env=None,
                 name="run", cameras=(), monitored=()):
        self.desktop = desktop
        self.work = work
        self.folder = os.path.join(work, name)
        self.home = os.path.join(work, "home")
        os.makedirs(os.path.join(self.folder, "dat"), exist_ok=True)
        os.makedirs(self.home, exist_ok=True)
        shutil.copy(exe, os.path.join(self.folder, "kelvor"))
        shutil.copy(db, os.path.join(self.folder, "dat", "dzxcb.mdb"))
        if settings or cameras or monitored:
            from urllib.parse import quote
            with open(os.path.join(self.folder, "kelvor.ini"), "w", encoding="utf-8") as f:
                f.write("[Judge]\n")
                for k, v in (settings or {}).items():
                    f.write(f"{k}={v}\n")
                # Network cameras: camera_entry() values.
                if cameras:
                    f.write("[cameras]\n")
                    for i, entry in enumerate(cameras, start=1):
                        f.write(f"camera{i}={entry}\n")
                # The cameras monitored when the program last ran, by name.
                if monitored:
                    f.write("[monitoring]\n")
                    for i, name in enumerate(monitored, start=1):
                        f.write(f"camera{i}={quote(name, safe='')}\n")
        self.probe_file = os.path.join(work, f"{name}.probe")
        self.log_path = os.path.join(work, f"{name}.log")
        e = desktop.env
        e.pop("KELVOR_TEST_CAMERA", None)
        e.update({"HOME": self.home, "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                  "KELVOR_E2E_PROBE": self.probe_file})
        if camera:
            e["KELVOR_TEST_CAMERA"] = camera
        e.update(env or {})
        self.env = e
        self.proc = None

    @property
    def db_path(self):
        return os.path.join(self.folder, "dat", "dzxcb.mdb")

    @property
    def avi_folder(self):
        return os.path.join(self.folder, "avi")

    def start(self, wait_window=True):
        log = open(self.log_path, "ab")
        self.proc = subprocess.Popen(["./kelvor"], cwd=self.folder, env=self.env,
                                     stdout=log, stderr=log)
        if wait_window:
            self.main_window()
        return self

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def main_window(self, timeout=20):
        def find():
            check(self.alive(), f"the program ended (code {self.proc.returncode})")
            ids = self.desktop.window_ids("^Kelvor视频监控$")
            return ids[0] if ids else None
        return wait_until(find, timeout, "the main window")

    def log(self):
        try:
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def stop(self, timeout=5, sig=signal.SIGTERM):
        """SIGTERM as the desktop's log-off sends it (or SIGINT, Ctrl+C in a
        terminal); returns the seconds it took."""
        t0 = time.monotonic()
        self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure(f"the program did not end within {timeout} s of {sig.name}")
        check(rc == 0, f"the program ended with code {rc}")
        return time.monotonic() - t0

    def kill(self):
        if self.alive():
            self.proc.kill()
            self.proc.wait()

    # ---------------------------------------------------------------- probe
    def wait_ready(self, timeout=30):
        """The program answers the probe once its main window exists (shown
        or not): before that a SIGUSR1 would end it."""
        def ready():
            check(self.alive(), f"the program ended (code {self.proc.returncode})")
            out = self.desktop.xdo("search", "--name", "^Kelvor视频监控$")
            return bool(out.split())
        wait_until(ready, timeout, "the program's main window to exist")
        self.ready = True

    def widgets(self):
        """The visible windows and widgets, as the program describes them."""
        if not getattr(self, "ready", False):
            self.wait_ready()
        try:
            os.unlink(self.probe_file)
        except FileNotFoundError:
            pass
        self.proc.send_signal(signal.SIGUSR1)
        wait_until(lambda: os.path.exists(self.probe_file), 10, "the widget probe")
        with open(self.probe_file, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def widget(self, name, timeout=10):
        def find():
            for w in self.widgets():
                if w["name"] == name and w["rect"]["w"] > 0:
                    return w
            return None
        return wait_until(find, timeout, f"the control {name}", interval=0.3)

    def window(self, title, timeout=10):
        def find():
            for w in self.widgets():
                if w.get("title") == title and w["window"] == w["name"]:
                    return w
            return None
        return wait_until(find, timeout, f"the window {title!r}", interval=0.3)

    def click_widget(self, name, button=1, double=False):
        w = self.widget(name)
        r = w["rect"]
        self.desktop.click(r["x"] + r["w"] // 2, r["y"] + r["h"] // 2, button, double)
        return w

    def open_page(self, caption):
        for w in self.widgets():
            for t in w.get("tabs", []):
                if t["text"] == caption:
                    self.desktop.click(t["x"] + t["w"] // 2, t["y"] + t["h"] // 2)
                    return
        raise Failure(f"no tab {caption!r}")

    # ---------------------------------------------------------------- disk
    def query(self, sql):
        con = sqlite3.connect(f"file:{self.db_path}?mode=ro", uri=True, timeout=5)
        try:
            return con.execute(sql).fetchall()
        finally:
            con.close()

    def avi_files(self):
        """Every recording below the recording folder: each camera records
        into a folder of its own there."""
        found = []
        for folder, _, files in os.walk(self.avi_folder):
            found += [os.path.join(folder, f) for f in files if f.endswith(".avi")]
        return sorted(found, key=lambda p: (os.path.basename(p), p))

    def recording_path(self, name):
        """The file of the recording named `name` (a row's wjmc), as its row
        has it; None while there is no such row."""
        rows = self.query(f"select strpath from avib where wjmc = '{name}'")
        return rows[0][0] if rows else None


class RtspServer:
    """A network camera: tests/support/rtsp_server.py (GStreamer's RTSP
    server) on 127.0.0.1, H.264 at /h264, optionally behind a login. It can
    be killed and started again on the same port, and stalled (SIGSTOP)."""

    SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                          "rtsp_server.py")

    def __init__(self, user=None, password=None, mounts=("/h264=h264:640x480@25",),
                 interval=6, duration=3):
        self.args = ["--interval", str(interval), "--duration", str(duration)]
        for m in mounts:
            self.args += ["--mount", m]
        if user:
            self.args += ["--user", user, "--password", password or ""]
        self.port = 0
        self.proc = None
        self.start()

    def start(self):
        self.proc = subprocess.Popen(["/usr/bin/python3", self.SCRIPT, "--port", str(self.port)]
                                     + self.args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        check(len(line) == 2 and line[0] == "ready", f"the RTSP server did not start: {line}")
        self.port = int(line[1])

    def address(self, mount="/h264"):
        return f"rtsp://127.0.0.1:{self.port}{mount}"

    def frames(self, mount="/h264"):
        """The frames the server has sent on `mount` so far."""
        self.proc.send_signal(signal.SIGUSR1)
        while True:
            words = self.proc.stdout.readline().split()
            if words[:2] == ["frames", mount]:
                return int(words[2])

    def kill(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGCONT)
            self.proc.kill()
            self.proc.wait()

    def pause(self):
        self.proc.send_signal(signal.SIGSTOP)

    def resume(self):
        self.proc.send_signal(signal.SIGCONT)

    def close(self):
        self.kill()


def camera_entry(name, address, user="", password="", transport="auto"):
    """The value of a camera in the settings file's [cameras] section."""
    from urllib.parse import quote
    q = lambda s: quote(s, safe="-._~")
    return (f"name={q(name)}&address={q(address)}&user={q(user)}&password={q(password)}"
            f"&transport={transport}")


class TmpfsMount:
    """A tmpfs of its own (root only), unmounted when the scenario ends."""

    def __init__(self, path, size):
        self.path = path
        os.makedirs(path, exist_ok=True)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", path],
                           capture_output=True, text=True)
        self.mounted = r.returncode == 0
        self.error = r.stderr.strip()

    def free_bytes(self):
        st = os.statvfs(self.path)
        return st.f_bavail * st.f_frsize

    def free_gib(self):
        return self.free_bytes() / (1 << 30)

    def close(self):
        if self.mounted:
            if subprocess.run(["umount", self.path]).returncode != 0:
                subprocess.run(["umount", "-l", self.path])
            self.mounted = False


SKIPPED = 77  # the exit code CTest counts as a skipped scenario


def small_disk(work, size):
    """A TmpfsMount of `size` below `work`, registered for the end of the
    scenario; the scenario is skipped where none can be mounted."""
    if os.geteuid() != 0:
        print("skipped: mounting the small file system needs root", file=sys.stderr)
        sys.exit(SKIPPED)
    mount = Registry.add(TmpfsMount(os.path.join(work, "disk"), size))
    if not mount.mounted:
        print(f"skipped: the tmpfs could not be mounted: {mount.error}", file=sys.stderr)
        sys.exit(SKIPPED)
    return mount


def probe_duration(path):
    """Seconds of video ffprobe finds in an indexed file, None when unknown."""
    r = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration",
                        "-of", "default=nw=1:nk=1", path], capture_output=True, text=True)
    try:
        return float(r.stdout.strip())
    except ValueError:
        return None


def count_frames(path):
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                        "-show_entries", "stream=nb_read_frames", "-of",
                        "default=nw=1:nk=1", path], capture_output=True, text=True)
    try:
        return int(r.stdout.strip())
    except ValueError:
        return None


def has_index(path):
    """An AVI closed properly carries its real RIFF size and its idx1 index
    (a killed writer leaves 0xFFFFFFFF and no index)."""
    with open(path, "rb") as f:
        head = f.read(12)
        data = f.read()
    riff_size = int.from_bytes(head[4:8], "little")
    return riff_size not in (0, 0xFFFFFFFF) and b"idx1" in data


def last_frame_png(path, out):
    """The last frame of a recording as a PNG."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-sseof", "-0.5", "-i", path,
                    "-update", "1", "-frames:v", "1", out], check=False)
    return out if os.path.exists(out) else None


DRAG_SOURCE = None


def drag_files(desktop, paths, target):
    """Drags files onto the point `target` of the screen with the drag
    source tool: press on it, move across, release."""
    src = subprocess.Popen([DRAG_SOURCE] + list(paths), env=desktop.env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wid = wait_until(lambda: (desktop.window_ids("^kelvor-drag-source$") or [None])[0],
                         10, "the drag source")
        x, y, w, h = desktop.geometry(wid)
        desktop.move_to(x + w // 2, y + h // 2)
        time.sleep(0.2)
        desktop.xdo("mousedown", 1)
        time.sleep(0.2)
        tx, ty = target
        for i in range(1, 11):
            desktop.move_to(x + w // 2 + (tx - x - w // 2) * i // 10,
                            y + h // 2 + (ty - y - h // 2) * i // 10)
            time.sleep(0.05)
        time.sleep(0.3)
        desktop.xdo("mouseup", 1)
        time.sleep(0.5)
    finally:
        src.terminate()
        src.wait()


def make_video(path, seconds=10):
    """A small MPEG-4 AVI with a moving test picture and its frame counter."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"testsrc=size=320x240:rate=15:duration={seconds}", "-c:v", "mpeg4",
                    "-q:v", "5", path], check=True)
    return path


def main(scenario):
    """Runs scenario(exe, db, work, artefacts) and reports the result."""
    global DRAG_SOURCE
    exe, db, artefacts = sys.argv[1], sys.argv[2], sys.argv[3]
    DRAG_SOURCE = sys.argv[4] if len(sys.argv) > 4 else None
    shutil.rmtree(artefacts, ignore_errors=True)
    os.makedirs(artefacts, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kelvor-e2e-")
    name = os.path.basename(sys.argv[0])
    t0 = time.monotonic()
    try:
        scenario(exe, db, work, artefacts)
    except Failure as e:
        print(f"{name}: FAILED: {e}", file=sys.stderr)
        for item in Registry.items:
            if isinstance(item, Desktop):
                try:
                    item.screenshot("failure")
                except Exception:  # noqa: BLE001 - the failure is reported anyway
                    pass
        for f in sorted(os.listdir(work)):
            if f.endswith(".log"):
                with open(os.path.join(work, f), errors="replace") as fh:
                    text = fh.read()[-4000:]
                if text.strip():
                    print(f"--- {f}\n{text}", file=sys.stderr)
        for f in os.listdir(work):
            if f.endswith(".log"):
                shutil.copy(os.path.join(work, f), artefacts)
        sys.exit(1)
    finally:
        Registry.close_all()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{name}: passed in {time.monotonic() - t0:.1f} s (screenshots in {artefacts})")


class Registry:
    """Everything a scenario started, ended whatever happens."""
    items = []

    @classmethod
    def add(cls, item):
        cls.items.append(item)
        return item

    @classmethod
    def close_all(cls):
        for item in reversed(cls.items):
            try:
                if isinstance(item, Program):
                    item.kill()
                else:
                    item.close()
            except Exception:  # noqa: BLE001 - cleaning up after a failure
                pass
        cls.items = []


# -------------------------------------------------------------------- steps
def wait_for_recording(program, count=1, timeout=20):
    """Monitoring starts by itself about 4 s after start and enters its
    recording in avib; returns the moment the count was reached."""
    wait_until(lambda: program.query("select count(*) from avib")[0][0] >= count, timeout,
               f"{count} recording row(s)")
    return time.monotonic()


def tray_icon(program):
    for w in program.widgets():
        if w["class"] == "QSystemTrayIconSys":
            return w["rect"]
    raise Failure("no tray icon")


def open_tray_menu(program):
    r = tray_icon(program)
    program.desktop.click(r["x"] + r["w"] // 2, r["y"] + r["h"] // 2, button=3)
    return wait_until(lambda: next((w for w in program.widgets() if w["name"] == "main_pop"),
                                   None), 10, "the tray menu")


def choose_in_tray_menu(program, text):
    menu = open_tray_menu(program)
    for a in menu["actions"]:
        if a["text"] == text:
            program.desktop.click(a["x"] + a["w"] // 2, a["y"] + a["h"] // 2)
            return
    raise Failure(f"no tray menu item {text!r}")


def main_window_visible(program):
    return any(w["name"] == "MainFrm" for w in program.widgets())


def check_recordings_finished(program, expect_files=None):
    """Every row finished, every file indexed and playable; returns the rows
    (wjmc, strpath) and the durations ffprobe reads."""
    rows = program.query("select wjmc, strpath, wjid from avib order by iid")
    check(rows, "no recording row")
    for name, path, wjid in rows:
        check(wjid == 1, f"row {name} not finished (wjid {wjid})")
    files = program.avi_files()
    if expect_files is not None:
        check(len(files) == expect_files, f"{len(files)} recording files, expected {expect_files}")
    durations = []
    for f in files:
        check(has_index(f), f"{os.path.basename(f)} has no index")
        d = probe_duration(f)
        check(d is not None and d > 0, f"{os.path.basename(f)}: no duration")
        durations.append(d)
    return rows, durations


def settings_written(program):
    path = os.path.join(program.folder, "kelvor.ini")
    check(os.path.exists(path), "the settings file was not written")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    check("strjrjk=" in text and "strsfbcsp=" in text, "the settings file is incomplete")


def start_desktop(work, artefacts, attempts=3, **options):
    """A Desktop as Desktop(work, artefacts, **options) makes it, started
    afresh when one does not come up: now and then trayer leaves its window
    unmapped for good, and a half-started desktop is ended, not left running."""
    for attempt in range(1, attempts + 1):
        desk = Desktop.__new__(Desktop)
        desk.procs = []
        try:
            desk.__init__(work, artefacts, **options)
            return desk
        except Failure:
            desk.close()
            if attempt == attempts:
                raise
            print(f"the desktop did not come up (attempt {attempt}); starting it again",
                  file=sys.stderr)
