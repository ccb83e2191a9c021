#pragma once

#include <QString>
#include <vector>

// One camera of the account; identified by psn.
struct CameraRecord {
    int active = 0;  // online
    int share_video = 0;
    int share_audio = 0;
    int share_dev_name = 0;
    int share_gps = 0;
    int lb_http_port = 0;
    int lb_rtmp_port = 0;
    QString model;
    QString psn;
    QString dev_name;
    QString lb_server_name;
    QString fw_ver;
};

// The account's cameras and how many it may register. A refresh replaces `records`, so a
// pointer to a record is valid only until the next refresh or unregister.
struct CameraList {
    int limit = 0;
    std::vector<CameraRecord> records;

    int count() const { return static_cast<int>(records.size()); }
};
