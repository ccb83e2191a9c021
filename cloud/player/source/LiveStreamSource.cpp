#include "StreamSource.h"

#include "player/rtmp/RtmpUrl.h"

namespace {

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
    return MaskRtmpSecrets(address);
}
