#!/usr/bin/env python3
# Independent reference answers for the content crypto tests (run: python3 reference_vectors.py):
# CRC-32/MPEG-2 bit by bit, PBKDF1-SHA1, the password derivation, and the cipher stream with its AES
# blocks computed by the openssl command line.
import hashlib, hmac, subprocess

def crc_mpeg2(data, reg=0xFFFFFFFF):
    for b in data:
        reg ^= b << 24
        for _ in range(8):
            reg = ((reg << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if reg & 0x80000000 else (reg << 1) & 0xFFFFFFFF
    return reg

def table(i):
    c = i << 24
    for _ in range(8):
        c = ((c << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if c & 0x80000000 else (c << 1) & 0xFFFFFFFF
    return c

print("crc 123456789", hex(crc_mpeg2(b"123456789")))
print("table[1] table[128] table[255]", hex(table(1)), hex(table(128)), hex(table(255)))
data = bytes((i * 7 + 3) & 0xFF for i in range(1000))
print("crc pattern1000", hex(crc_mpeg2(data)))
print("crc 'content' utf16", hex(crc_mpeg2("content".encode("utf-16-le"))))
print("crc hello", hex(crc_mpeg2(b"hello")))
print("sha256 utf16 abc", hashlib.sha256("abc".encode("utf-16-le")).hexdigest())
print("sha256 utf16 é😀", hashlib.sha256("é😀".encode("utf-16-le")).hexdigest())

def pbkdf1(pw, salt, it, n):
    t = hashlib.sha1(pw + salt).digest()
    for _ in range(it - 1):
        t = hashlib.sha1(t).digest()
    return t[:n]

print("pbkdf1 password/saltsalt", pbkdf1(b"password", b"saltsalt", 100, 16).hex())

def aes_ecb(key, blocks):
    return subprocess.run(["openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key.hex()], input=blocks,
                          capture_output=True, check=True).stdout

def stream(password, salt, data, position=0):
    key = pbkdf1(password.encode(), salt, 100, 16)
    iv = hashlib.md5(salt).digest()
    first = position // 16
    last = (position + len(data) + 15) // 16
    counters = b"".join(bytes(a ^ b for a, b in zip((b + 1).to_bytes(8, "little") + bytes(8), iv)) for b in range(first, last))
    ks = aes_ecb(key, counters)
    off = position % 16
    return bytes(d ^ ks[off + i] for i, d in enumerate(data))

plain = bytes(range(40))
print("stream pw=secret salt=abc plain=0..39", stream("secret", b"abc", plain).hex())
print("keystream block1 / block2", stream("secret", b"abc", bytes(32)).hex())

def volatile(b):
    a = hmac.new(hashlib.sha256(b).digest(), b, hashlib.sha256).digest()
    c = hmac.new(b, hashlib.sha256(b).digest(), hashlib.sha256).digest()
    d = hmac.new(c, a, hashlib.sha256).digest()
    return d.hex()

print("volatile key-file-bytes", volatile(b"key-file-bytes"))
print("volatile empty", volatile(b""))
# AESUtil: salt = MD5(iv text)
print("aesutil iv=iv-text key=k plain='Hello, world!'", stream("k", hashlib.md5(b"iv-text").digest(), b"Hello, world!").hex())
