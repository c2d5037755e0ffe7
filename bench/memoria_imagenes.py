#!/usr/bin/env python3
"""The real display under Xvfb at 1920x1080:
1. fed 15 picture lists of 10 different full-HD pictures, one list every few
   seconds: its resident memory before and after;
2. one list of 80 different full-HD pictures, one second each, for a round
   and a bit: the highest resident memory over the start, how many of the 80
   the screen showed and how many screen samples were the white panel;
3. after `protector []` and 35 s without decoding: the private memory of the
   decoders that are left, and the display's own resident memory.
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


def privada(pid):
    # Pages that only this process maps, clean or dirty (its own share of nothing).
    total = 0
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for linea in f:
                if linea.startswith(("Private_Clean:", "Private_Dirty:")):
                    total += int(linea.split()[1])
    except OSError:
        pass
    return total // 1024


def decodificadores(pid):
    hijos = []
    for d in os.listdir("/proc"):
        if not d.isdigit():
            continue
        try:
            with open(f"/proc/{d}/stat") as f:
                campos = f.read().rsplit(")", 1)[1].split()
            with open(f"/proc/{d}/comm") as f:
                nombre = f.read().strip()
        except OSError:
            continue
        if int(campos[1]) == pid and nombre.startswith("talmira_decodif"):
            hijos.append(int(d))
    return hijos


def centro(numero):
    # The pixel at the middle of the screen, through xwd (32-bit ZPixmap).
    datos = subprocess.run(["xwd", "-root", "-silent", "-display", ":" + numero], capture_output=True).stdout
    if len(datos) < 100:
        return None
    h = struct.unpack(">25I", datos[:100])
    inicio = h[0] + h[19] * 12
    p = inicio + (H // 2) * h[12] + (W // 2) * 4
    b, g, r = datos[p], datos[p + 1], datos[p + 2]
    return (r, g, b)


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
    for i in range(80):  # red 100 + i names the picture on screen
        with open(os.path.join(carpeta, f"o{i}.qoi"), "wb") as f:
            f.write(qoi((100 + i, 20)))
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

    inicio = rss(pantalla.pid)
    mayor = inicio
    lista = ",".join(f'{{"carp":"fndback/","nom":"o{i}.qoi","url":"","hash":"1"}}' for i in range(80))
    pedir("protector", "[" + lista + "]")
    vistas, blancas, muestras = set(), 0, 0
    fin = time.time() + 95
    while time.time() < fin:
        mayor = max(mayor, rss(pantalla.pid))
        c = centro(numero)
        if c:
            muestras += 1
            if c == (255, 255, 255):
                blancas += 1
            elif c[1] == 20 and 100 <= c[0] < 180:
                vistas.add(c[0] - 100)
        time.sleep(0.25)
    print(f"80 full-HD pictures, 1 s each, 95 s: RSS {inicio} MB at the start, highest {mayor} MB "
          f"(+{mayor - inicio} MB); {len(vistas)} of 80 shown; {blancas} of {muestras} samples white")

    pedir("protector", "[]")
    time.sleep(35)
    hijos = decodificadores(pantalla.pid)
    print(f"35 s at rest: {len(hijos)} decoders, {sum(privada(p) for p in hijos)} MB private in all; "
          f"the display {rss(pantalla.pid)} MB resident, {privada(pantalla.pid)} MB private")
    pantalla.terminate()
    pantalla.wait(10)
    xvfb.terminate()
    xvfb.wait(10)
finally:
    shutil.rmtree(d, ignore_errors=True)
