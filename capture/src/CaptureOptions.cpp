/*
 * Fills the option struct from the stored settings and the camera URL, then binds the command line
 * to its fields. The order matters: capture_default_str() takes the help text's default from a
 * field's value at registration, so the defaults must be in place first. CLI11 keeps references to
 * the fields, so the struct must outlive parsing.
 */
#include "CaptureOptions.h"

CaptureOptions capture_defaults(const CameraSettings& camera, const URL& url) {
    CaptureOptions o;
    // Only the URL's path and port are used here; its scheme and host are not.
    o.url = url.path;
    o.port = url.port;
    o.codec = CameraSettings::codecTypeToStr(camera.codec);
    o.minBitrate = camera.minBitrate;
    o.maxBitrate = camera.maxBitrate;
    o.abr = camera.abr;
    o.inputFmt = camera.inputFormat;
    o.fps = camera.fps;
    return o;
}

void add_capture_options(CLI::App& app, CaptureOptions& o) {
    app.add_flag("-v,--verbose", o.verbose, "Enable debug logs");
    app.add_option("-D,--device", o.device, "USB camera device");
    app.add_option("-u,--url", o.url, "RTSP stream url")->capture_default_str();
    app.add_option("-p,--port", o.port, "RTSP stream port")->capture_default_str();
    app.add_option("-c,--channel", o.channel, "RK stream channel")->capture_default_str();
    app.add_option("-C,--codec", o.codec, "Stream codec type")->capture_default_str();
    app.add_option("--min-bitrate", o.minBitrate, "Min bitrate")->capture_default_str();
    app.add_option("--max-bitrate", o.maxBitrate, "Max bitrate")->capture_default_str();
    app.add_flag("--abr", o.abr, "Use adaptive bitrate");
    const char* exp = "Experemental";
    // The group only sets the heading in the help text.
    app.add_option("--input-fmt", o.inputFmt, "Exp: Input FMT")->group(exp)->capture_default_str();
    app.add_option("--fps", o.fps, "Exp: Set FPS")->group(exp)->capture_default_str();
    app.add_option("--pixel-size", o.pixelSize, "Exp: Pixel size")->group(exp)->capture_default_str();
    app.add_option("--padding", o.padding, "Exp: Padding")->group(exp)->capture_default_str();
}
