#include "AudioOutput.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include "settings/Settings.h"

namespace {

// Enough for the sound server to ride out a busy UI thread, short enough to stay with the picture.
constexpr qint64 kSinkBufferUs = 200 * 1000;

// What the sink pulls from. It hands over only queued sound. On an empty queue it returns 0, and
// the sink stops its pull timer until readyRead; padding with silence instead would keep the
// device's whole buffer full of it, so live sound would always lag by that buffer.
class SoundReader : public QIODevice {
public:
    explicit SoundReader(SoundQueue& queue) : queue_(queue) {}

    bool isSequential() const override { return true; }
    // A live stream has no end: an empty queue is an underrun, not the end of the sound.
    bool atEnd() const override { return false; }
    qint64 bytesAvailable() const override {
        return static_cast<qint64>(queue_.Size()) + QIODevice::bytesAvailable();
    }

    // From any thread: the queue has sound again.
    void Refilled() {
        QMetaObject::invokeMethod(
            this, [this] { emit readyRead(); }, Qt::QueuedConnection);
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        if (maxSize <= 0) {
            return 0;
        }
        return static_cast<qint64>(
            queue_.Pop(reinterpret_cast<uint8_t*>(data), static_cast<size_t>(maxSize)));
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    SoundQueue& queue_;
};

// Channel counts that both the resampler and the sound server place by count alone (mono up to
// 7.1); other streams play at the device's own layout.
bool PlaceableChannels(int channels) {
    return channels >= 1 && channels <= 8;
}

}  // namespace

AudioOutput::AudioOutput(SoundQueue& queue) : queue_(queue) {}

AudioOutput::~AudioOutput() {
    Close();
}

bool AudioOutput::IsOpen() const {
    return sink_ != nullptr;
}

bool AudioOutput::Open(int sampleRate, int channels) {
    const SoundFormat requested{sampleRate, channels};
    if (sink_) {
        if (requested == requested_) {
            return true;
        }
        Close();
    }
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull()) {
        Trace("AudioOutput::Open", __LINE__, "no sound device\n");
        return false;
    }
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setSampleRate(sampleRate);
    format.setChannelCount(channels);
    if (!requested.valid() || !PlaceableChannels(channels) || !device.isFormatSupported(format)) {
        const QAudioFormat preferred = device.preferredFormat();
        format.setSampleRate(preferred.sampleRate());
        format.setChannelCount(preferred.channelCount());
    }

    // Published first: the decoding thread may start pushing as soon as the sink pulls.
    queue_.SetFormat({format.sampleRate(), format.channelCount()});
    auto reader = std::make_unique<SoundReader>(queue_);
    reader->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    SoundReader* hookTarget = reader.get();
    queue_.SetRefillHook([hookTarget] { hookTarget->Refilled(); });
    auto sink = std::make_unique<QAudioSink>(device, format);
    sink->setBufferSize(format.bytesForDuration(kSinkBufferUs));
    sink->start(reader.get());
    if (sink->error() != QAudio::NoError || sink->state() == QAudio::StoppedState) {
        Trace("AudioOutput::Open", __LINE__, "audio open failed (%d Hz, %d channels, error %d)\n",
              format.sampleRate(), format.channelCount(), static_cast<int>(sink->error()));
        queue_.SetRefillHook({});
        sink.reset();
        queue_.SetFormat({});
        return false;
    }
    QAudioSink* raw = sink.get();
    QObject::connect(raw, &QAudioSink::stateChanged, raw, [raw](QAudio::State state) {
        // The sound server went away or the stream broke: no more sound until the next Open.
        if (state == QAudio::StoppedState && raw->error() != QAudio::NoError) {
            Trace("AudioOutput::stateChanged", __LINE__, "sound device stopped (error %d)\n",
                  static_cast<int>(raw->error()));
        }
    });
    reader_ = std::move(reader);
    sink_ = std::move(sink);
    requested_ = requested;
    return true;
}

void AudioOutput::Close() {
    // First, so no wake-up is posted to a reader that is about to go.
    queue_.SetRefillHook({});
    if (sink_) {
        sink_->stop();
        sink_->reset();
    }
    sink_.reset();
    reader_.reset();
    queue_.SetFormat({});
    queue_.Clear();
    requested_ = {};
}
