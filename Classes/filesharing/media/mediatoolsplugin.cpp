/*
 * Reads video files through libav and plays them through QMediaPlayer. The still frame, length,
 * MP4 check and MP4 copy each open the file anew and share no state but libav's log level; small
 * structs release the libav objects on every return. A track's rotation is read in one place and
 * used twice, to turn the still frame and to turn the frames being played. In playback the player
 * hands frames to a sink inside a plain widget, which keeps the last one and paints it.
 */
#include "Classes/filesharing/media/mediatoolsplugin.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFile>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPainter>
#include <QPointer>
#include <QTransform>
#include <QUrl>
#include <QVideoFrame>
#include <QVideoSink>
#include <QWidget>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace filesharing {

namespace {

// Owns the demuxer. A failed avformat_open_input leaves the pointer null and closing null does
// nothing, so the destructor is right whichever step of open() failed.
struct Input {
    AVFormatContext* context = nullptr;
    ~Input() { avformat_close_input(&context); }
    bool open(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        return avformat_open_input(&context, name.constData(), nullptr, nullptr) == 0 &&
               avformat_find_stream_info(context, nullptr) >= 0;
    }
};

struct Decoder {
    AVCodecContext* context = nullptr;
    ~Decoder() { avcodec_free_context(&context); }
};

// One frame shell, reused for each decoded picture; freeing it also drops any picture it still
// refers to.
struct Frame {
    AVFrame* frame = av_frame_alloc();
    ~Frame() { av_frame_free(&frame); }
};

struct Packet {
    AVPacket* packet = av_packet_alloc();
    ~Packet() { av_packet_free(&packet); }
};

// The rotation the track asks for, in degrees clockwise.
double rotationOf(const AVStream* stream) {
    size_t size = 0;
    const uint8_t* matrix = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    // The matrix is nine 32-bit numbers, 36 bytes; anything shorter counts as no rotation.
    if (!matrix || size < 9 * sizeof(int32_t)) {
        return 0;
    }
    // libav gives the angle counterclockwise while QTransform turns clockwise on screen, hence the
    // sign: -90 from libav becomes 90 here.
    return -av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
}

// Converts the pixel format only, at the same size. The scaler writes straight into the QImage's
// own memory, so the result stays valid after the frame is unreferenced.
QImage toImage(const AVFrame* frame) {
    QImage image(frame->width, frame->height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    SwsContext* scaler =
        sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width, frame->height,
                       AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler) {
        return {};
    }
    uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
    int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
    sws_freeContext(scaler);
    return image;
}

// A clip that is no video is an answer here, not something to print.
void quiet() {
    // The level belongs to the whole process, so it stays in force for later libav calls as well.
    av_log_set_level(AV_LOG_ERROR);
}

// The rotation of a clip's video track, in degrees clockwise (0 without one).
double videoRotation(const QString& path) {
    Input input;
    if (!input.open(path)) {
        return 0;
    }
    const int index = av_find_best_stream(input.context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    return index < 0 ? 0 : rotationOf(input.context->streams[index]);
}

} // namespace

namespace {

// Asked only when the machine has no sound output, so that a clip without a sound track is not
// reported as silenced.
bool hasSoundTrack(const QString& path) {
    quiet();
    Input input;
    return input.open(path) &&
           av_find_best_stream(input.context, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
}

} // namespace

// Seeks to a key frame, decodes forward and keeps the newest picture until one reaches the wanted
// time. When the clip ends sooner, the last picture kept is the answer.
QImage MediaToolsPlugin::frameAt(const QString& path, double seconds) {
    quiet();
    Input input;
    if (!input.open(path)) {
        return {};
    }
    const int index = av_find_best_stream(input.context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return {};
    }
    AVStream* stream = input.context->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    Decoder decoder;
    decoder.context = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder.context || avcodec_parameters_to_context(decoder.context, stream->codecpar) < 0 ||
        avcodec_open2(decoder.context, codec, nullptr) < 0) {
        return {};
    }
    // Seconds become ticks of the stream's time base: 2 s at 1/16384 is 32768.
    const int64_t wanted = int64_t(seconds / av_q2d(stream->time_base));
    // Decoding can start only at a key frame, so the seek goes to one at or before the wanted time
    // and the loop decodes up to it.
    av_seek_frame(input.context, index, wanted, AVSEEK_FLAG_BACKWARD);
    Packet packet;
    Frame frame;
    QImage best;
    bool flushing = false;
    while (true) {
        if (!flushing) {
            const int read = av_read_frame(input.context, packet.packet);
            if (read < 0) {
                flushing = true;
                // The null packet tells the decoder that no more input comes, so it gives out the
                // frames it still held back for reordering.
                avcodec_send_packet(decoder.context, nullptr);
            } else if (packet.packet->stream_index == index) {
                avcodec_send_packet(decoder.context, packet.packet);
            }
            av_packet_unref(packet.packet);
        }
        int received = 0;
        while ((received = avcodec_receive_frame(decoder.context, frame.frame)) == 0) {
            // Each frame is converted, since nothing tells beforehand which one will be the last.
            best = toImage(frame.frame);
            const int64_t pts = frame.frame->best_effort_timestamp;
            av_frame_unref(frame.frame);
            // A frame without a timestamp cannot match the wanted time; it serves only as the
            // fallback.
            if (pts != AV_NOPTS_VALUE && pts >= wanted && !best.isNull()) {
                flushing = true;
                // The break leaves just the inner loop; this value makes the check below end the
                // outer one.
                received = AVERROR_EOF;
                break;
            }
        }
        // Before flushing, a result such as EAGAIN just means that the decoder wants another
        // packet. Once flushing, no packet will follow, so any result but a frame ends the loop
        // instead of spinning forever.
        if (received == AVERROR_EOF || (flushing && received != 0)) {
            break;
        }
    }
    if (best.isNull()) {
        return {};
    }
    const double rotation = rotationOf(stream);
    return rotation == 0 ? best : best.transformed(QTransform().rotate(rotation));
}

qint64 MediaToolsPlugin::durationSeconds(const QString& path) {
    Input input;
    if (!input.open(path) || input.context->duration == AV_NOPTS_VALUE) {
        return 0;
    }
    // The duration is in millionths of a second and the division drops the fraction: 9900000 gives
    // 9, and a clip shorter than a second gives 0.
    return input.context->duration / AV_TIME_BASE;
}

// Judged from the stream's parameters, without decoding a frame. Sound is not asked about:
// remuxToMp4 leaves out a sound track that MP4 does not take.
bool MediaToolsPlugin::canSendAsMp4(const QString& path) {
    quiet();
    Input input;
    if (!input.open(path)) {
        return false;
    }
    const int index = av_find_best_stream(input.context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0) {
        return false;
    }
    const AVCodecParameters* video = input.context->streams[index]->codecpar;
    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    // The query can also answer with a negative number for "not known"; only a definite 1 counts
    // as yes.
    return mp4 && avcodec_find_decoder(video->codec_id) && video->width > 0 && video->height > 0 &&
           avformat_query_codec(mp4, video->codec_id, FF_COMPLIANCE_NORMAL) == 1;
}

// Picks the streams MP4 takes, writes the header, passes the packets on with new stream numbers
// and times, then writes the trailer. Every failure goes through fail(), which removes whatever is
// at the target path.
bool MediaToolsPlugin::remuxToMp4(const QString& source, const QString& target, QString* error) {
    quiet();
    const auto fail = [&](const char* why) {
        if (error) {
            *error = QString::fromLatin1(why);
        }
        QFile::remove(target);
        return false;
    };
    Input input;
    if (!input.open(source)) {
        return fail("the clip cannot be read");
    }
    AVFormatContext* output = nullptr;
    const QByteArray name = QFile::encodeName(target);
    if (avformat_alloc_output_context2(&output, nullptr, "mp4", name.constData()) < 0 || !output) {
        return fail("no MP4 writer");
    }
    // No struct owns the output, so each return after this point calls close() first. It must come
    // before fail(), because some platforms do not delete a file that is still open.
    const auto close = [&output] {
        if (output && !(output->oformat->flags & AVFMT_NOFILE)) {
            avio_closep(&output->pb);
        }
        avformat_free_context(output);
        output = nullptr;
    };
    // Output stream number for each input stream, -1 for one left out: video, subtitles, sound
    // gives 0, -1, 1.
    QList<int> mapping(int(input.context->nb_streams), -1);
    int next = 0;
    for (unsigned i = 0; i < input.context->nb_streams; ++i) {
        const AVCodecParameters* parameters = input.context->streams[i]->codecpar;
        if (parameters->codec_type != AVMEDIA_TYPE_VIDEO && parameters->codec_type != AVMEDIA_TYPE_AUDIO) {
            continue;
        }
        if (avformat_query_codec(output->oformat, parameters->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
            continue;
        }
        AVStream* stream = avformat_new_stream(output, nullptr);
        if (!stream || avcodec_parameters_copy(stream->codecpar, parameters) < 0) {
            close();
            return fail("a stream cannot be copied");
        }
        // The tag belongs to the source's container; zero lets the MP4 writer choose its own.
        stream->codecpar->codec_tag = 0;
        stream->time_base = input.context->streams[i]->time_base;
        av_dict_copy(&stream->metadata, input.context->streams[i]->metadata, 0);
        size_t size = 0;
        // Without the display matrix, a portrait clip recorded sideways would lose its rotation in
        // the copy.
        if (const uint8_t* matrix =
                av_stream_get_side_data(input.context->streams[i], AV_PKT_DATA_DISPLAYMATRIX, &size)) {
            if (uint8_t* copy = av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, size)) {
                memcpy(copy, matrix, size);
            }
        }
        mapping[int(i)] = next++;
    }
    if (next == 0) {
        close();
        return fail("no stream goes into MP4");
    }
    if (avio_open(&output->pb, name.constData(), AVIO_FLAG_WRITE) < 0 ||
        avformat_write_header(output, nullptr) < 0) {
        close();
        return fail("the MP4 file cannot be written");
    }
    Packet packet;
    bool ok = true;
    while (av_read_frame(input.context, packet.packet) >= 0) {
        const int in = packet.packet->stream_index;
        // Skips streams left out above, and any that the demuxer found only while reading, which
        // have no entry in the mapping.
        if (in < 0 || in >= int(mapping.size()) || mapping[in] < 0) {
            av_packet_unref(packet.packet);
            continue;
        }
        packet.packet->stream_index = mapping[in];
        // The writer may replace the time base set above when it writes the header, so times are
        // converted to the one in force: 40 at 1/1000 becomes 640 at 1/16000.
        av_packet_rescale_ts(packet.packet, input.context->streams[in]->time_base,
                             output->streams[mapping[in]]->time_base);
        packet.packet->pos = -1;
        // This call takes over the packet's data, even when it fails, so no unref is needed here.
        if (av_interleaved_write_frame(output, packet.packet) < 0) {
            ok = false;
            break;
        }
    }
    // The trailer is written even after a failed packet; it stands first in the condition so that
    // it is not skipped.
    ok = av_write_trailer(output) == 0 && ok;
    close();
    return ok ? true : fail("the MP4 file cannot be written");
}

namespace {

// Paints the player's frames itself, fitted and centred on black. A video widget of the multimedia module
// draws in a window of its own on some platforms, above every sibling, so the replay button over the last
// frame would never be seen; a plain widget keeps the screen's stacking order.
class FrameView final : public QWidget {
public:
    explicit FrameView(QWidget* parent) : QWidget(parent) {
        // Promises Qt that paintEvent covers the whole widget, which its black fill does; Qt then
        // does not clear the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        QObject::connect(&sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
            // An empty frame is ignored, so the last picture stays on screen.
            if (!frame.isValid()) {
                return;
            }
            QImage image = frame.toImage();
            if (image.isNull()) {
                return;
            }
            // Phones record portrait clips sideways and say by how much to turn them.
            frame_ = rotation_ == 0 ? std::move(image) : image.transformed(QTransform().rotate(rotation_));
            update();
        });
    }
    QVideoSink* sink() { return &sink_; }
    void setRotation(double degrees) { rotation_ = degrees; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        if (frame_.isNull()) {
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // A 1920x1080 frame in an 800x800 widget becomes 800x450, placed 175 from the top.
        const QSize fitted = frame_.size().scaled(size(), Qt::KeepAspectRatio);
        const QRect target(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
        painter.drawImage(target, frame_);
    }

private:
    QVideoSink sink_;
    QImage frame_;
    double rotation_ = 0;
};

// Joins player, sound and widget. Rotation, outputs and connections are set before the source, so
// that the first frame already arrives turned and no signal is missed.
class Playback final : public VideoPlayback {
public:
    Playback(const QString& path, QWidget* parent) : video_(new FrameView(parent)) {
        video_->setRotation(videoRotation(path));
        // The multimedia back end's sound thread writes into a device that never opened when the machine
        // has no sound output, and brings the app down with it: without one, the picture plays alone.
        if (!QMediaDevices::audioOutputs().isEmpty()) {
            audio_ = std::make_unique<QAudioOutput>();
            player_.setAudioOutput(audio_.get());
        } else {
            silent_ = hasSoundTrack(path);
        }
        player_.setVideoSink(video_->sink());

        // The widget is the connections' context, so they end with it if its parent destroys it
        // first. The callbacks are still empty during construction, hence the checks.
        QObject::connect(&player_, &QMediaPlayer::mediaStatusChanged, video_,
                         [this](QMediaPlayer::MediaStatus status) {
                             if (status == QMediaPlayer::EndOfMedia && onFinished) {
                                 onFinished(false);
                             } else if (status == QMediaPlayer::InvalidMedia && onFinished) {
                                 onFinished(true);
                             }
                         });
        // A clip that cannot be played may report both an invalid status and an error, so
        // onFinished(true) can come more than once.
        QObject::connect(&player_, &QMediaPlayer::errorOccurred, video_,
                         [this](QMediaPlayer::Error error, const QString&) {
                             if (error != QMediaPlayer::NoError && onFinished) {
                                 onFinished(true);
                             }
                         });
        QObject::connect(&player_, &QMediaPlayer::playbackStateChanged, video_,
                         [this](QMediaPlayer::PlaybackState state) {
                             if (onPlayingChanged) {
                                 onPlayingChanged(state == QMediaPlayer::PlayingState);
                             }
                         });
        player_.setSource(QUrl::fromLocalFile(path));
        player_.play();
    }
    ~Playback() override {
        // Disconnected first, so that stopping does not call back into an owner that is letting go
        // of this object. The sink lives in the widget and is detached before the widget is
        // deleted; the guarded pointer is null if the parent already deleted it.
        QObject::disconnect(&player_, nullptr, video_, nullptr);
        player_.stop();
        player_.setVideoSink(nullptr);
        delete video_.data();
    }
    QWidget* widget() const override { return video_; }
    void play() override {
        // At the end of the clip, playing again means a replay from the start; after a pause in
        // mid-clip the position is kept.
        if (player_.mediaStatus() == QMediaPlayer::EndOfMedia) {
            player_.setPosition(0);
        }
        player_.play();
    }
    void stop() override { player_.stop(); }
    bool isSilent() const override { return silent_; }

private:
    QPointer<FrameView> video_;
    std::unique_ptr<QAudioOutput> audio_; // null without a sound output; outlives the player
    QMediaPlayer player_;
    bool silent_ = false;
};

} // namespace

// The returned object deletes the widget, so the widget from widget() must not be used after it is
// gone.
std::unique_ptr<VideoPlayback> MediaToolsPlugin::createPlayer(const QString& path, QWidget* parent) {
    return std::make_unique<Playback>(path, parent);
}

} // namespace filesharing
