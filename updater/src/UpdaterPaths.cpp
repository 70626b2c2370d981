/*
 * Supplies the fixed list of files to copy, with the same path on both sides.
 */
#include "UpdaterPaths.h"

const FilesList& UpdaterPaths::filesList() {
    // Built once, on the first call, even when calls run concurrently; later calls share it.
    static const FilesList files = [] {
        FilesList list;
        for (const char* path :
             {"/opt/vornapp/constants.json", "/etc/init.d/common-functions.sh",
              "/etc/init.d/monitor-daemon.sh", "/etc/init.d/S80dnsmasq", "/etc/init.d/S80vornapp-connect",
              "/etc/init.d/S81vornapp-updater", "/etc/init.d/S82ffmpeg-rtsp-restreamer",
              "/etc/init.d/_S83streamer", "/etc/init.d/_S84vornapp", "/etc/dnsmasq.conf"})
            list.emplace_back(path, path);
        return list;
    }();
    return files;
}
