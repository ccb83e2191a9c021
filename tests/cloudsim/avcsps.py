"""The picture size an FLV AVC sequence header declares, read from its SPS."""

# Profiles whose SPS carries the chroma format, bit depths and scaling matrices.
HIGH_PROFILES = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135}


class Bits:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def u(self, n):
        value = 0
        for _ in range(n):
            byte = self.data[self.pos >> 3]  # IndexError: the SPS is cut short
            value = (value << 1) | ((byte >> (7 - (self.pos & 7))) & 1)
            self.pos += 1
        return value

    def ue(self):
        zeros = 0
        while self.u(1) == 0:
            zeros += 1
            if zeros > 31:
                raise ValueError("broken Exp-Golomb code")
        return (1 << zeros) - 1 + self.u(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k % 2 else -(k // 2)


def _skip_scaling_list(bits, size):
    last = following = 8
    for _ in range(size):
        if following:
            following = (last + bits.se() + 256) % 256
        last = following or last


def sps_picture_size(nal):
    """(width, height) of an SPS NAL unit, cropping applied."""
    if not nal or nal[0] & 0x1F != 7:
        raise ValueError("not an SPS")
    bits = Bits(nal[1:].replace(b"\x00\x00\x03", b"\x00\x00"))
    profile = bits.u(8)
    bits.u(16)  # constraint flags, level
    bits.ue()  # SPS id
    chroma = 1
    if profile in HIGH_PROFILES:
        chroma = bits.ue()
        if chroma == 3:
            bits.u(1)
        bits.ue()
        bits.ue()
        bits.u(1)
        if bits.u(1):
            for i in range(12 if chroma == 3 else 8):
                if bits.u(1):
                    _skip_scaling_list(bits, 16 if i < 6 else 64)
    bits.ue()  # log2 of the largest frame number
    poc_type = bits.ue()
    if poc_type == 0:
        bits.ue()
    elif poc_type == 1:
        bits.u(1)
        bits.se()
        bits.se()
        for _ in range(bits.ue()):
            bits.se()
    bits.ue()  # reference frames
    bits.u(1)
    width_mbs = bits.ue() + 1
    height_units = bits.ue() + 1
    frame_mbs_only = bits.u(1)
    if not frame_mbs_only:
        bits.u(1)
    bits.u(1)
    left = right = top = bottom = 0
    if bits.u(1):
        left, right, top, bottom = bits.ue(), bits.ue(), bits.ue(), bits.ue()
    crop_x = 1 if chroma in (0, 3) else 2
    crop_y = (2 - frame_mbs_only) * (2 if chroma == 1 else 1)
    width = width_mbs * 16 - (left + right) * crop_x
    height = (2 - frame_mbs_only) * height_units * 16 - (top + bottom) * crop_y
    return width, height


def picture_size(tag_body):
    """(width, height) declared by an FLV video tag holding an AVC sequence header."""
    if len(tag_body) < 13 or tag_body[0] & 0x0F != 7 or tag_body[1] != 0:
        raise ValueError("not an AVC sequence header")
    record = tag_body[5:]  # after the frame/codec byte, packet type and composition time
    if record[0] != 1 or record[5] & 0x1F < 1:
        raise ValueError("no SPS in the decoder configuration record")
    length = int.from_bytes(record[6:8], "big")
    return sps_picture_size(record[8:8 + length])
