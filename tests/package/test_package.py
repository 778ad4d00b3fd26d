#!/usr/bin/python3
"""The Debian package as a person meets it: built by scripts/package,
installed with apt into a fresh Debian 12 root made by debootstrap (its
dependencies from the Debian archive), started from its menu entry as an
ordinary user on a display of ours with the test camera, upgraded by a newer
package and removed, with the user's files kept throughout.

    test_package.py <build folder>

The fresh root is made once and kept as a tar file in
<build folder>/package-test/, with the packages apt fetched, so that a second
run downloads nothing. Screenshots and lintian's report go to
<build folder>/e2e/package/. Needs root (chroot, mounts) and the Debian
archive; KELVOR_SKIP_PACKAGE_TEST=1 skips it (exit code 77).
"""

import glob
import hashlib
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(TOP, "tests", "e2e"))

from kelvor_e2e import (Failure, Program, Registry, check, has_index,  # noqa: E402
                        probe_duration, start_desktop, wait_until)

USER = "li"
DATA = f"home/{USER}/.local/share/kelvor"
MIRROR = "http://deb.debian.org/debian"
SKIP = 77
CHROOT = shutil.which("chroot") or "/usr/sbin/chroot"


def log(text):
    print(f"[{time.strftime('%H:%M:%S')}] {text}", flush=True)


def run(argv, **kw):
    r = subprocess.run(argv, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        raise Failure(f"{' '.join(argv[:4])} … failed ({r.returncode}):\n"
                      f"{(r.stdout + r.stderr)[-3000:]}")
    return r.stdout


class FreshRoot:
    """A Debian 12 root from the cached debootstrap tar, with /proc and /dev,
    the host's apt sources and name service, and apt's download folder kept
    in the cache."""

    def __init__(self, cache, work):
        self.cache = cache
        self.path = os.path.join(work, "root")
        self.mounts = []

    @staticmethod
    def make_base(cache):
        """The tar of a minimal Debian 12 made by debootstrap, made when the
        cache has none."""
        tar = os.path.join(cache, "bookworm-minbase.tar")
        if os.path.exists(tar):
            return tar
        tmp = os.path.join(cache, "base-making")
        shutil.rmtree(tmp, ignore_errors=True)
        run(["debootstrap", "--variant=minbase", "bookworm", tmp, MIRROR])
        run(["tar", "-C", tmp, "--numeric-owner", "-cf", tar + ".part", "."])
        os.replace(tar + ".part", tar)
        shutil.rmtree(tmp, ignore_errors=True)
        return tar

    def unpack(self, tar):
        os.makedirs(self.path)
        run(["tar", "-C", self.path, "--numeric-owner", "-xpf", tar])
        for f in ("/etc/resolv.conf", "/etc/apt/sources.list"):
            if os.path.exists(f):
                shutil.copy(f, self.path + f)
        for f in glob.glob("/etc/apt/sources.list.d/*"):
            shutil.copy(f, self.path + "/etc/apt/sources.list.d/")
        # No service starts in here.
        with open(self.path + "/usr/sbin/policy-rc.d", "w") as f:
            f.write("#!/bin/sh\nexit 101\n")
        os.chmod(self.path + "/usr/sbin/policy-rc.d", 0o755)
        archives = os.path.join(self.cache, "apt-archives")
        os.makedirs(os.path.join(archives, "partial"), exist_ok=True)
        self._mount(["-t", "proc", "proc"], "/proc")
        self._mount(["--bind", "/dev"], "/dev")
        self._mount(["--bind", archives], "/var/cache/apt/archives")

    def _mount(self, args, where):
        run(["mount"] + args + [self.path + where])
        self.mounts.append(self.path + where)

    def close(self):
        for m in reversed(self.mounts):
            subprocess.run(["umount", "-l", m], check=False)
        self.mounts = []

    def run(self, *argv):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "DEBIAN_FRONTEND": "noninteractive",
               "LANG": "C.UTF-8"}
        return run([CHROOT, self.path] + list(argv), env=env)

    def file(self, path):
        return os.path.join(self.path, path.lstrip("/"))


def package_version(deb):
    return run(["dpkg-deb", "-f", deb, "Version"]).strip()


def newer_package(deb, work):
    """The same package with a higher version: what an upgrade installs."""
    unpacked = os.path.join(work, "newer")
    run(["dpkg-deb", "-R", deb, unpacked])
    control = os.path.join(unpacked, "DEBIAN", "control")
    with open(control) as f:
        text = f.read()
    old = package_version(deb)
    with open(control, "w") as f:
        f.write(text.replace(f"Version: {old}", f"Version: {old}+1"))
    newer = os.path.join(work, f"kelvor_{old}+1_newer.deb")
    run(["dpkg-deb", "--root-owner-group", "-b", unpacked, newer])
    return newer


def user_files(root):
    """Every file of the user's data folder with its size and digest."""
    found = {}
    base = root.file(DATA)
    for folder, _, files in os.walk(base):
        for name in files:
            path = os.path.join(folder, name)
            if name.endswith(("-wal", "-shm")):
                continue
            with open(path, "rb") as f:
                found[os.path.relpath(path, base)] = hashlib.sha256(f.read()).hexdigest()
    return found


def query(root, sql):
    con = sqlite3.connect(f"file:{root.file(DATA)}/dat/dzxcb.mdb?mode=ro", uri=True, timeout=5)
    try:
        return con.execute(sql).fetchall()
    finally:
        con.close()


class Run(Program):
    """The installed program started as the menu starts it, as the user; the
    desk's hands and the widget probe work on it as on a program of the
    user-level suite."""

    def __init__(self, root, desk, work, name):
        entry = root.file("/usr/share/applications/kelvor.desktop")
        execs = [line.split("=", 1)[1].strip() for line in open(entry, encoding="utf-8")
                 if line.startswith("Exec=")]
        check(len(execs) == 1, "the desktop entry has no single Exec line")
        xauth = root.file(f"/home/{USER}/.Xauthority")
        shutil.copy(desk.xauth, xauth)
        uid = int(root.run("id", "-u", USER))
        os.chown(xauth, uid, uid)
        env = {"HOME": f"/home/{USER}", "USER": USER, "LOGNAME": USER, "LANG": "C.UTF-8",
               "PATH": "/usr/local/bin:/usr/bin:/bin", "DISPLAY": desk.display,
               "XAUTHORITY": f"/home/{USER}/.Xauthority", "KELVOR_TEST_CAMERA": "pattern",
               "KELVOR_E2E_PROBE": f"/home/{USER}/probe"}
        self.desktop = desk
        self.ready = False
        self.probe_file = root.file(f"/home/{USER}/probe")
        self.log_path = os.path.join(work, f"{name}.log")
        self.proc = subprocess.Popen(
            [CHROOT, f"--userspec={USER}:{USER}", root.path] + execs[0].split(),
            env=env, stdout=open(self.log_path, "ab"), stderr=subprocess.STDOUT)


def recordings(root):
    return sorted(glob.glob(root.file(DATA) + "/avi/**/*.avi", recursive=True))


def check_validators(root, deb, artefacts):
    run(["desktop-file-validate", root.file("/usr/share/applications/kelvor.desktop")])
    run(["appstreamcli", "validate", "--no-net",
         root.file("/usr/share/metainfo/org.kelvor.Kelvor.metainfo.xml")])
    r = subprocess.run(["lintian", "--fail-on", "error", "--tag-display-limit", "0", deb],
                       capture_output=True, text=True)
    with open(os.path.join(artefacts, "lintian.txt"), "w") as f:
        f.write(r.stdout + r.stderr)
    check(r.returncode == 0, f"lintian reports errors:\n{r.stdout}{r.stderr}")
    tags = [line for line in r.stdout.splitlines() if line[:2] in ("W:", "I:", "E:")]
    log(f"lintian: no error, {len(tags)} other tag(s)")
    for line in tags:
        log(f"  {line}")


def scenario(build, work, artefacts):
    cache = os.path.join(build, "package-test")
    os.makedirs(cache, exist_ok=True)

    # The fresh root downloads while the package compiles.
    base = {}

    def make_base():
        try:
            base["tar"] = FreshRoot.make_base(cache)
        except Failure as e:
            base["error"] = e
    maker = threading.Thread(target=make_base)
    maker.start()
    log("building the package")
    out = run([os.path.join(TOP, "scripts", "package"), os.path.join(build, "package")])
    maker.join()
    if "error" in base:
        raise base["error"]
    debs = glob.glob(os.path.join(build, "package", "kelvor_*.deb"))
    check(len(debs) == 1, f"expected one package, found {debs}: {out[-2000:]}")
    deb = debs[0]
    log(f"built {os.path.basename(deb)}")

    root = Registry.add(FreshRoot(cache, work))
    root.unpack(base["tar"])
    shutil.copy(deb, root.file("/tmp/"))
    root.run("apt-get", "update", "-qq")
    log("installing it with apt")
    root.run("apt-get", "install", "-y", "-qq", "--no-install-recommends",
             "/tmp/" + os.path.basename(deb))
    check(os.path.isfile(root.file("/usr/bin/kelvor")), "no /usr/bin/kelvor")
    packaged_db = root.file("/usr/share/kelvor/dzxcb.mdb")
    check(os.path.isfile(packaged_db), "no empty database in /usr/share/kelvor")
    with open(packaged_db, "rb") as f:
        packaged_digest = hashlib.sha256(f.read()).hexdigest()
    check_validators(root, deb, artefacts)
    root.run("useradd", "--create-home", "--shell", "/bin/bash", USER)

    # First start, from the menu entry, as the user.
    desk = Registry.add(start_desktop(work, artefacts))
    program = Registry.add(Run(root, desk, work, "first"))
    program.main_window(30)
    wait_until(lambda: [f for f in recordings(root) if os.path.getsize(f) > 20000], 40,
               "a recording in ~/.local/share/kelvor/avi")
    desk.screenshot("installed-program")
    # The settings page shows where the recordings go, and the start with
    # the desktop is the installed program.
    program.open_page("基础数据设置")
    folder = program.widget("Edit5")["text"]
    check(os.path.normpath(folder) == f"/{DATA}/avi", f"the recording folder is {folder!r}")
    box = program.widget("cbb1")
    check(not box["checked"], "开机自动启动本程序 is ticked already")
    desk.click(box["rect"]["x"] + 8, box["rect"]["y"] + box["rect"]["h"] // 2)
    wait_until(lambda: program.widget("cbb1")["checked"], 5, "开机自动启动本程序 to be ticked")
    program.click_widget("BitBtn4")
    wait_until(lambda: any(w.get("text") == "数据保存成功！" for w in program.widgets()), 10,
               "数据保存成功！")
    desk.screenshot("settings-saved")
    desk.key("Return")
    autostart = root.file(f"/home/{USER}/.config/autostart/mowlex.desktop")
    check(os.path.isfile(autostart), "no autostart entry after 开机自动启动本程序")
    with open(autostart, encoding="utf-8") as f:
        execs = [line.strip() for line in f if line.startswith("Exec=")]
    check(execs == ["Exec=/usr/bin/kelvor"], f"the autostart entry runs {execs}")
    program.stop(timeout=10)
    log("first run: window, recording, autostart entry, stopped")

    ini = root.file(f"{DATA}/kelvor.ini")
    check(os.path.isfile(ini), "no settings file in ~/.local/share/kelvor")
    with open(ini, encoding="utf-8") as f:
        text = f.read()
    check("strjrjk=" in text and "strsfbcsp=" in text, "the settings file is incomplete")
    check(oct(os.stat(root.file(DATA)).st_mode & 0o777) == oct(0o700),
          "the data folder is readable by others")
    rows = query(root, "select wjmc, wjid from avib")
    check(rows and all(wjid == 1 for _, wjid in rows), f"recording rows not finished: {rows}")
    for f in recordings(root):
        check(has_index(f) and (probe_duration(f) or 0) > 0, f"{f} is not playable")
    uid = int(root.run("id", "-u", USER))
    for folder, dirs, files in os.walk(root.file(DATA)):
        for name in dirs + files:
            check(os.lstat(os.path.join(folder, name)).st_uid == uid,
                  f"{name} in the data folder is not the user's")
    stray = [p for p in ("/usr/bin/kelvor.ini", "/usr/bin/avi", "/usr/bin/dat", "/kelvor.ini")
             if os.path.exists(root.file(p))]
    check(not stray, f"the program wrote beside itself: {stray}")

    # A database of the version before the cameras' column, as an older
    # package left it: the next start brings it up to date, keeping its rows.
    con = sqlite3.connect(root.file(f"{DATA}/dat/dzxcb.mdb"))
    con.execute("alter table avib drop column sxt")
    con.execute("alter table bjb drop column sxt")
    con.commit()
    con.close()
    before = user_files(root)
    rows_before = query(root, "select wjmc from avib")

    newer = newer_package(deb, work)
    shutil.copy(newer, root.file("/tmp/"))
    log("upgrading to the newer package")
    out = root.run("apt-get", "install", "-y", "--no-install-recommends",
                   "/tmp/" + os.path.basename(newer))
    check("over (" in out or "Upgrading" in out or "upgraded" in out,
          f"apt did not upgrade the package:\n{out[-1500:]}")
    check(user_files(root) == before, "the upgrade touched the user's files")

    program = Registry.add(Run(root, desk, work, "upgraded"))
    program.main_window(30)
    wait_until(lambda: len(query(root, "select wjmc from avib")) > len(rows_before), 40,
               "a new recording after the upgrade")
    desk.screenshot("after-upgrade")
    program.stop(timeout=10)
    columns = [r[1] for r in query(root, "pragma table_info(avib)")]
    check("sxt" in columns, "the older database was not brought up to date")
    names = {r[0] for r in query(root, "select wjmc from avib")}
    check({r[0] for r in rows_before} <= names, "rows of the older database were lost")
    with open(packaged_db, "rb") as f:
        check(hashlib.sha256(f.read()).hexdigest() == packaged_digest,
              "the packaged database was changed")
    log("upgraded: the older database kept its rows and gained its column")

    kept = user_files(root)
    log("removing the package")
    root.run("apt-get", "purge", "-y", "-qq", "kelvor")
    check(not os.path.exists(root.file("/usr/bin/kelvor")), "/usr/bin/kelvor is still there")
    after = user_files(root)
    check(after == kept, "removing the package touched the user's files: "
          f"{sorted(set(kept) ^ set(after))}")
    log(f"removed; the user's {len(after)} files are all still there")


def main():
    if os.environ.get("KELVOR_SKIP_PACKAGE_TEST") == "1":
        print("package: skipped (KELVOR_SKIP_PACKAGE_TEST=1)")
        sys.exit(SKIP)
    build = os.path.abspath(sys.argv[1])
    artefacts = os.path.join(build, "e2e", "package")
    shutil.rmtree(artefacts, ignore_errors=True)
    os.makedirs(artefacts)
    work = tempfile.mkdtemp(prefix="kelvor-package-")
    t0 = time.monotonic()
    try:
        scenario(build, work, artefacts)
    except Failure as e:
        print(f"package: FAILED: {e}", file=sys.stderr)
        for f in glob.glob(os.path.join(work, "*.log")):
            shutil.copy(f, artefacts)
            with open(f, errors="replace") as fh:
                tail = fh.read()[-3000:]
            if tail.strip():
                print(f"--- {os.path.basename(f)}\n{tail}", file=sys.stderr)
        sys.exit(1)
    finally:
        Registry.close_all()
        # Never remove a folder that still has /dev or the cache mounted in it.
        with open("/proc/mounts") as f:
            if work not in f.read():
                shutil.rmtree(work, ignore_errors=True)
            else:
                print(f"package: {work} still has mounts; left in place", file=sys.stderr)
    print(f"package: passed in {time.monotonic() - t0:.0f} s (screenshots in {artefacts})")


if __name__ == "__main__":
    main()
