#!/usr/bin/env python3
"""Writes walk.nmea: three minutes of a receiver with a valid fix, walking a
closed loop of about 190 m at a slow pace.

Every second holds RMC, GGA, GSA and four GSV sentences, all with fixed-width
fields, and comes to exactly 480 bytes: one second of the line at 4800 baud,
8N1. A replay at that rate therefore keeps the fix times in step with the
phone's clock. The track starts at 2026-06-01 09:00:00 UTC, the virtual clock's
default boot time, and ends where it started, so a looping replay does not jump
in space.

Run it from this folder: python3 make_walk.py
"""
import datetime
import math

START = datetime.datetime(2026, 6, 1, 9, 0, 0)
SECONDS = 180
CENTRE_LAT = 47.3925   # degrees north
CENTRE_LON = 8.5431    # degrees east
RADIUS_M = 30.0
BYTES_PER_SECOND = 480  # 4800 baud at 10 bits a byte
EARTH_M = 6371000.0


def checksum(body):
    value = 0
    for c in body.encode("ascii"):
        value ^= c
    return "%02X" % value


def sentence(body):
    return "$%s*%s\r\n" % (body, checksum(body))


def ddmm(value, degree_digits):
    degrees = int(value)
    minutes = (value - degrees) * 60.0
    return "%0*d%08.5f" % (degree_digits, degrees, minutes)


def position(t):
    angle = 2.0 * math.pi * t / SECONDS
    north = RADIUS_M * math.sin(angle)
    east = RADIUS_M * (1.0 - math.cos(angle))
    lat = CENTRE_LAT + math.degrees(north / EARTH_M)
    lon = CENTRE_LON + math.degrees(east / (EARTH_M * math.cos(math.radians(CENTRE_LAT))))
    # Heading along the loop: north first, then round to the east and back.
    course = (math.degrees(math.atan2(math.sin(angle), math.cos(angle))) + 360.0) % 360.0
    return lat, lon, course


SATELLITES = [  # PRN, elevation, azimuth, base SNR
    (2, 12, 41, 31), (4, 40, 83, 46), (5, 12, 214, 38), (9, 65, 301, 44),
    (12, 33, 155, 41), (17, 58, 12, 45), (20, 22, 264, 36), (25, 47, 190, 43),
    (29, 8, 331, 29), (31, 71, 97, 47), (36, 30, 160, 0), (49, 36, 177, 0),
    (10, 15, 52, 33), (14, 5, 122, 27), (23, 19, 243, 35), (26, 3, 287, 24),
]
USED = [4, 5, 9, 12, 17, 20, 25, 31]


def second(t):
    now = START + datetime.timedelta(seconds=t)
    lat, lon, course = position(t)
    speed_knots = 2.0 * math.pi * RADIUS_M / SECONDS * 3600.0 / 1852.0
    hhmmss = now.strftime("%H%M%S") + ".000"
    date = now.strftime("%d%m%y")
    lat_text, lon_text = ddmm(lat, 2), ddmm(lon, 3)
    altitude = 408.0 + 1.5 * math.sin(2.0 * math.pi * t / 60.0)
    out = [
        sentence("GPRMC,%s,A,%s,N,%s,E,%05.1f,%05.1f,%s,,,A" % (hhmmss, lat_text, lon_text, speed_knots, course, date)),
        sentence("GPGGA,%s,%s,N,%s,E,1,%02d,0.9,%05.1f,M,47.4,M,," % (hhmmss, lat_text, lon_text, len(USED), altitude)),
        sentence("GPGSA,A,3,%s,1.6,0.9,1.3" % ",".join(["%02d" % prn for prn in USED] + [""] * (12 - len(USED)))),
    ]
    groups = [SATELLITES[i:i + 4] for i in range(0, len(SATELLITES), 4)]
    for index, group in enumerate(groups, 1):
        fields = []
        for prn, elevation, azimuth, snr in group:
            jitter = (prn * 7 + t) % 3 - 1
            fields.append("%02d,%02d,%03d,%s" % (prn, elevation, azimuth, "%02d" % (snr + jitter) if snr else ""))
        out.append(sentence("GPGSV,%d,%d,%02d,%s" % (len(groups), index, len(SATELLITES), ",".join(fields))))
    text = "".join(out)
    if len(text) != BYTES_PER_SECOND:
        raise SystemExit("second %d holds %d bytes, not %d" % (t, len(text), BYTES_PER_SECOND))
    return text


def main():
    with open("walk.nmea", "w", newline="") as track:
        for t in range(SECONDS):
            track.write(second(t))


if __name__ == "__main__":
    main()
