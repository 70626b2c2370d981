"""vornapp-updater's local stages on a board that asks for a local update: the SD card's partition
and the stand-in for the NAND root file system's UBI volume are ext4 loop images, mounted by the
updater for real in this test's mount namespace. Fake UBI and flash tools record their calls."""
import os
import subprocess
import sys
import tempfile

from harness import World, check, fail, md5, skip

FILES = ["/opt/vornapp/constants.json", "/etc/init.d/common-functions.sh", "/etc/init.d/monitor-daemon.sh",
         "/etc/init.d/S80dnsmasq", "/etc/init.d/S80vornapp-connect", "/etc/init.d/S81vornapp-updater",
         "/etc/init.d/S82ffmpeg-rtsp-restreamer", "/etc/init.d/_S83streamer", "/etc/init.d/_S84vornapp",
         "/etc/dnsmasq.conf"]
BOARD = {"localUpdate": True, "ubiVolume": "/dev/ubi0_rootfs", "ubiFsType": "ext4"}
RECORDING_TOOL = '#!/bin/sh\necho "$(basename "$0") $*" >> "$(dirname "$0")/../../tools.calls"\n'


class LoopImage:
    """An ext4 image on a loop device, filled with {path: content} and with the given folders."""

    def __init__(self, folder, name, files=(), dirs=()):
        self.path = os.path.join(folder, name + ".img")
        with open(self.path, "wb") as f:
            f.truncate(16 * 1024 * 1024)
        subprocess.run(["mkfs.ext4", "-q", "-F", self.path], check=True)
        self.device = subprocess.run(["losetup", "-f", "--show", self.path], check=True, capture_output=True,
                                     text=True).stdout.strip()
        with self.mounted() as root:
            for d in dirs:
                os.makedirs(root + d, exist_ok=True)
            for path, content in dict(files).items():
                os.makedirs(os.path.dirname(root + path), exist_ok=True)
                with open(root + path, "w") as f:
                    f.write(content)

    def mounted(self):
        image = self

        class Mounted:
            def __enter__(self):
                self.dir = tempfile.mkdtemp(prefix="image-", dir=os.path.dirname(image.path))
                subprocess.run(["mount", "-t", "ext4", image.device, self.dir], check=True)
                return self.dir

            def __exit__(self, *exc):
                subprocess.run(["umount", self.dir], check=True)
                os.rmdir(self.dir)

        return Mounted()

    def read_all(self):
        found = {}
        with self.mounted() as root:
            for folder, _, names in os.walk(root):
                for name in names:
                    path = os.path.join(folder, name)
                    with open(path, errors="replace") as f:
                        found[path[len(root):]] = f.read()
        return found

    def close(self):
        subprocess.run(["losetup", "-d", self.device])


def contents(paths):
    return {p: f"content of {p}\n" for p in paths}


def make_world(source_files, source_present=True):
    world = World(board=BOARD)
    os.makedirs(world.path("/mnt"))
    for tool in ("/usr/bin/mtd", "/usr/sbin/ubiattach", "/usr/sbin/ubidetach"):
        world.write(tool, RECORDING_TOOL, 0o755)
    # The NAND image matches its digest sidecar: the local flash has nothing to do.
    world.write("/firmware/sysimage-nand.img", b"nand image")
    world.write("/firmware/sysimage-nand.img.md5", md5(b"nand image"))
    images = []
    target = LoopImage(world.root, "rootfs", files={"/etc/hostname": "unit\n"}, dirs=["/opt/vornapp", "/etc/init.d"])
    images.append(target)
    os.makedirs(world.path("/dev"), exist_ok=True)
    os.symlink(target.device, world.path("/dev/ubi0_rootfs"))
    if source_present:
        source = LoopImage(world.root, "sdcard", files=contents(source_files))
        images.append(source)
        os.symlink(source.device, world.path("/dev/mmcblk0p2"))
    return world, target, images


def expect_mounts_gone(world):
    check(not os.path.exists(world.path("/mnt/from")) and not os.path.exists(world.path("/mnt/to")),
          "the mount folders are removed")
    with open("/proc/self/mounts") as f:
        check(world.root not in f.read(), "nothing stays mounted")


def tool_calls(world):
    path = world.path("/tools.calls")
    return open(path).read().splitlines() if os.path.exists(path) else []


def case_all(world, target):
    check(world.run() == 0, "exit value")
    found = target.read_all()
    for path, content in contents(FILES).items():
        check(found.get(path) == content, f"{path} copied: {found.get(path)!r}")
    check(found.get("/etc/hostname") == "unit\n", "the target's other files stay")
    log = world.log()
    check("Files update successfully" in log and "MD5 is equal... skip" in log, log[-3000:])
    mtd4 = world.path("/dev/mtd4")
    check(tool_calls(world) == [f"ubidetach -p {mtd4}", f"ubiattach -p {mtd4}"],
          f"UBI tools {tool_calls(world)}; the matching image is not flashed")
    expect_mounts_gone(world)


def case_missing_source_file(world, target):
    check(world.run() == 0, "the remote stage still runs and gives the exit value")
    found = target.read_all()
    for path, content in contents(FILES[:-1]).items():
        check(found.get(path) == content, f"{path}: every other pair is still copied")
    check("/etc/dnsmasq.conf" not in found, "nothing in place of the missing file")
    log = world.log()
    check("Failed to copy: '/etc/dnsmasq.conf" in log, "the failing pair is logged")
    check("Files update error: Failed to copy 1 of 10 files" in log and "Files update successfully" not in log,
          "the stage fails")
    expect_mounts_gone(world)


def case_source_mount_fails(world, target):
    check(world.run() == 0, "the remote stage still runs and gives the exit value")
    source, mount_dir = world.path("/dev/mmcblk0p2"), world.path("/mnt/from")
    check(f"Files update error: Failed mount device '{source}' to dir '{mount_dir}'" in world.log(),
          world.log()[-3000:])
    check(set(target.read_all()) == {"/etc/hostname"}, "nothing copied")
    expect_mounts_gone(world)


CASES = {"all": (FILES, True), "missing-source-file": (FILES[:-1], True), "source-mount-fails": (FILES, False)}


def main():
    name = sys.argv[1] if len(sys.argv) > 1 else ""
    if name not in CASES:
        fail(f"case one of {sorted(CASES)}")
    if os.geteuid() != 0:
        skip("mounts need root")
    if not os.path.exists("/dev/loop-control") or subprocess.run(["losetup", "-f"], capture_output=True).returncode:
        skip("no loop devices")
    world, target, images = make_world(*CASES[name])
    try:
        with world:
            globals()["case_" + name.replace("-", "_")](world, target)
    finally:
        for image in images:
            image.close()
    print("ok:", name)


if __name__ == "__main__":
    main()
