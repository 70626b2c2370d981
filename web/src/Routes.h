// The route handlers: civetweb request handlers whose callback data is the WebServer. Each writes
// a whole answer and gives the status it answered; none looks at the request method.
#pragma once

struct mg_connection;

// Settings and device information.
int handle_get_imei(mg_connection* conn, void* data);
int handle_get_version(mg_connection* conn, void* data);
int handle_save_settings(mg_connection* conn, void* data);
int handle_get_settings(mg_connection* conn, void* data);
int handle_get_csi_frame_formats(mg_connection* conn, void* data);
int handle_get_usb_frame_formats(mg_connection* conn, void* data);
int handle_get_network_interfaces(mg_connection* conn, void* data);
int handle_is_online(mg_connection* conn, void* data);
int handle_get_local_id(mg_connection* conn, void* data);
int handle_get_stream_info(mg_connection* conn, void* data);
int handle_get_connection_info(mg_connection* conn, void* data);

// The live status stream.
int handle_events(mg_connection* conn, void* data);

// Diagnostics and tools.
int handle_health_check(mg_connection* conn, void* data);
int handle_restart(mg_connection* conn, void* data);
int handle_camshot(mg_connection* conn, void* data);
int handle_logs_archive(mg_connection* conn, void* data);
int handle_mstool_backup(mg_connection* conn, void* data);
int handle_mstool_flash(mg_connection* conn, void* data);
int handle_mstool_original(mg_connection* conn, void* data);
int handle_mstool_restore(mg_connection* conn, void* data);
int handle_starlink_status(mg_connection* conn, void* data);
