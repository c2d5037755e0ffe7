#!/usr/bin/env python3
"""The real display under Xvfb, fed 15 picture lists of 10 different full-HD
pictures, one list every few seconds: its resident memory before and after.
Run inside a private network namespace (it uses the fixed port):
  unshare -n sh -c 'ip link set lo up; bench/memoria_imagenes.py build'
"""
import os, shutil, socket, struct, subprocess, sys, tempfile, time

build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
W, H = 1920, 1080


def qoi(color):
    # One colour with a little noise per row, written as runs and single pixels.
    b = bytearray(b"qoif" + struct.pack(">II", W, H) + bytes([4, 0]))
    fila = bytearray()
    for x in range(0, W, 62):
        n = min(62, W - x)
        fila += bytes([0xFF, color[0], color[1], (x // 62) & 255, 255])
        if n > 1:
            fila.append(0xC0 | (n - 2))
    b += fila * H + bytes(7) + b"\x01"
    return bytes(b)


def pedir(metodo, cuerpo):
    for _ in range(100):
        try:
            s = socket.create_connection(("127.0.0.1", 10379), timeout=30)
            break
        except OSError:
            time.sleep(0.1)
    s.sendall((metodo + "\t" + cuerpo + "\x17").encode())
    r = b""
    while not r.endswith(b"\x17"):
        d = s.recv(256)
        if not d:
            break
        r += d
    s.close()
    return r.decode()


def rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for linea in f:
            if linea.startswith("VmRSS:"):
                return int(linea.split()[1]) // 1024
    return 0


d = tempfile.mkdtemp(prefix="memoria_imagenes_")
try:
    for n in ("talmira", "talmira_decodificador"):
        shutil.copy(os.path.join(build, n), d)
    carpeta = os.path.join(d, "data", "p", "fndback")
    os.makedirs(carpeta)
    for i in range(150):
        with open(os.path.join(carpeta, f"f{i}.qoi"), "wb") as f:
            f.write(qoi((i, 255 - i)))
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                            pass_fds=(w,), stderr=subprocess.DEVNULL)
    os.close(w)
    numero = os.read(r, 16).decode().strip()
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env["DISPLAY"] = ":" + numero
    pantalla = subprocess.Popen([os.path.join(d, "talmira")], cwd=d, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    pedir("config", '{"factor_zoom":1.0,"tiempo_trans_seg":1}')
    time.sleep(3)
    antes = rss(pantalla.pid)
    mayor = antes
    for l in range(15):
        lista = ",".join(f'{{"carp":"fndback/","nom":"f{l * 10 + i}.qoi","url":"","hash":"1"}}' for i in range(10))
        pedir("protector", "[" + lista + "]")
        for _ in range(6):  # a few rotation steps over this list
            time.sleep(0.5)
            mayor = max(mayor, rss(pantalla.pid))
    time.sleep(2)
    despues = rss(pantalla.pid)
    print(f"RSS before {antes} MB, highest {mayor} MB, after {despues} MB: {despues - antes:+d} MB")
    pedir("protector", "[]")
    time.sleep(2.5)
    print(f"after protector []: {rss(pantalla.pid)} MB")
    pantalla.terminate()
    pantalla.wait(10)
    xvfb.terminate()
    xvfb.wait(10)
finally:
    shutil.rmtree(d, ignore_errors=True)
