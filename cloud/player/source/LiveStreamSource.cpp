/*
 * Adapts a LiveSource to the StreamSource interface and masks addresses for the trace log. The
 * adapter forwards each call unchanged, so results and errors are those of LiveSource. Masking is
 * separate from it and works on text alone: RTMP secrets are replaced first, then signature values
 * in the query.
 */
#include "StreamSource.h"

#include <cctype>
#include <cstring>

#include "player/rtmp/RtmpUrl.h"

namespace {

// Presigned storage addresses carry their grant in the query: whoever holds it can fetch the
// recording until it expires.
bool IsSignatureKey(std::string_view key) {
    static const char* const kKeys[] = {"sig", "signature", "x-amz-signature", "x-amz-credential",
                                        "x-amz-security-token"};
    for (const char* k : kKeys) {
        if (key.size() != std::strlen(k))
            continue;
        bool same = true;
        // Only the key is folded to lower case, so the entries of kKeys must be written in lower
        // case to match.
        for (size_t i = 0; i < key.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(key[i])) == k[i];
        if (same)
            return true;
    }
    return false;
}

std::string MaskSignatures(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        // A key counts only directly after '?' or '&', so the same word in a path is copied as it
        // is. For example "a?sig=ab&x=1" becomes "a?sig=***&x=1".
        if (i > 0 && (text[i - 1] == '?' || text[i - 1] == '&')) {
            size_t j = i;
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) ||
                                       text[j] == '_' || text[j] == '-'))
                ++j;
            if (j < text.size() && text[j] == '=' && IsSignatureKey(text.substr(i, j - i))) {
                out.append(text.substr(i, j - i + 1));
                out += "***";
                size_t k = j + 1;
                // strchr also finds the terminating zero, so a zero byte ends the value just as
                // the listed characters do.
                while (k < text.size() && !std::strchr("&# \t\r\n", text[k]))
                    ++k;
                i = k;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

class LiveStreamSource final : public StreamSource {
public:
    int Open(const std::string& address, const AVIOInterruptCB& interrupt) override {
        return live_.Open(address, interrupt);
    }
    AVFormatContext* format() const override { return live_.format(); }
    int Read(LivePacket& out) override { return live_.Read(out); }
    void Close() override { live_.Close(); }

private:
    LiveSource live_;
};

}  // namespace

std::unique_ptr<StreamSource> MakeLiveStreamSource() {
    return std::make_unique<LiveStreamSource>();
}

std::string MaskSourceAddress(std::string_view address) {
    return MaskSignatures(MaskRtmpSecrets(address));
}
