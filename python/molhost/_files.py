"""Writing a file whole or not at all: the bytes go to a temporary file beside the target, are
flushed to the disk, and only then take the target's name, so an old file is replaced only by a
complete new one and a failure leaves nothing behind."""

import os
import tempfile


def _umask():
    # Read without setting it, where Linux tells it: os.umask can only be read by changing it,
    # which another thread could see.
    try:
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("Umask:"):
                    return int(line.split()[1], 8)
    except (OSError, ValueError, IndexError):
        pass
    mask = os.umask(0o022)
    os.umask(mask)
    return mask


def write_file(path, data):
    """Writes bytes (or text, as UTF-8) to path, staged: complete or nothing."""
    if isinstance(data, str):
        data = data.encode()
    path = os.fsdecode(path)
    directory, name = os.path.split(path)
    if not name:
        raise IsADirectoryError(path)
    fd, temp = tempfile.mkstemp(prefix="." + name + ".", dir=directory or ".")
    try:
        with os.fdopen(fd, "wb") as f:
            os.fchmod(f.fileno(), 0o666 & ~_umask())
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except FileNotFoundError:
            pass
        raise
    # The new name itself reaches the disk with the directory.
    try:
        dir_fd = os.open(directory or ".", os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        return
    try:
        os.fsync(dir_fd)
    except OSError:
        pass
    finally:
        os.close(dir_fd)
