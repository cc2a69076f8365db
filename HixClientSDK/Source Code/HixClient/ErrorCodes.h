#pragma once
// The library's error codes. Every failure is one of these, or the negated
// system error number of a failed system call.

// general
constexpr int HIXERR_CREATE_OBJECT = -6527001;      // "Failed to create object: %s"
constexpr int HIXERR_REENTRY = -6527002;            // "Function reentry is not allowed: %s"
constexpr int HIXERR_OUT_OF_MEMORY = -6527003;      // "Out of memory! ..."
constexpr int HIXERR_INIT_OBJECT = -6527004;        // "Failed to init object: %s"
constexpr int HIXERR_RECEIVER_TOO_OLD = -6527005;   // "Receiver version is too old ...: %s"

// connection
constexpr int HIXERR_NO_CONNECTION = -6528001;      // (address, ports)
constexpr int HIXERR_GRACEFUL_CLOSE = -6528002;
constexpr int HIXERR_EMPTY_PORT_LIST = -6528004;
constexpr int HIXERR_STILL_CLOSING = -6528005;
constexpr int HIXERR_HANDSHAKE_FAILED = -6528006;

// command channel
constexpr int HIXERR_NO_RESPONSE = -6528101;        // (name, seconds)
constexpr int HIXERR_ALIVE_TIMEOUT = -6528102;
constexpr int HIXERR_VIDEO_POSITION = -6528103;
constexpr int HIXERR_NO_BROADCAST_SOCKET = -6528104;  // (port range)
constexpr int HIXERR_VIDEO_DURATION = -6528105;

// capture and JPEG
constexpr int HIXERR_OPEN_CAPTURE = -6528201;       // (detail)
constexpr int HIXERR_START_CAPTURE = -6528202;
constexpr int HIXERR_SEND_BLOCK = -6528203;
constexpr int HIXERR_LOAD_JPEG_ENCODER = -6528205;
constexpr int HIXERR_OPEN_JPEG_FILE = -6528206;     // (detail)

// receiver state and facade
constexpr int HIXERR_LOGIN_REJECTED = -6528301;     // (user, "xxxx")
constexpr int HIXERR_DEVICE_OCCUPIED = -6528302;
constexpr int HIXERR_STOP_PLAY_IMAGE = -6528303;
constexpr int HIXERR_PLAY_VIDEO = -6528304;
constexpr int HIXERR_NO_VIDEO_PORT = -6528305;
constexpr int HIXERR_DISCONNECTED = -6528306;
constexpr int HIXERR_STOP_VIDEO = -6528307;
constexpr int HIXERR_PAUSE_VIDEO = -6528308;
constexpr int HIXERR_VIDEO_VOLUME = -6528309;
constexpr int HIXERR_SEEK_VIDEO = -6528310;
constexpr int HIXERR_OPEN_VIDEO_FILE = -6528313;    // (path)
constexpr int HIXERR_VIDEO_FORMAT = -6528314;
constexpr int HIXERR_VIDEO_OFFSET = -6528315;       // (detail)
constexpr int HIXERR_CONFERENCE_MODE = -6528316;
constexpr int HIXERR_ALREADY_LOGGED_IN = -6528317;  // (who)
constexpr int HIXERR_HIDE_SCREEN = -6528318;
constexpr int HIXERR_BACKUP_ACCEL = -6528319;
constexpr int HIXERR_DISPLAY_SETTING = -6528320;    // (detail)
constexpr int HIXERR_CHANGE_VALUE = -6528321;       // (name, value)
constexpr int HIXERR_CREATE_LOG = -6528322;         // (path)
constexpr int HIXERR_DEVICE_BUSY = -6528323;
constexpr int HIXERR_NO_JPEG_ENCODER = -6528324;
constexpr int HIXERR_FILE_MISSING = -6528325;       // (path)
constexpr int HIXERR_PREBUF_QUALITY = -6528326;

// screen-to-video program
constexpr int HIXERR_RUVO_MISSING = -6528401;
constexpr int HIXERR_RUVO_NO_START = -6528402;
constexpr int HIXERR_RUVO_NO_STOP = -6528403;
constexpr int HIXERR_RUVO_TOO_OLD = -6528405;
constexpr int HIXERR_RUVO_START = -6528406;

// HTTP file server
constexpr int HIXERR_SVL_INIT = -6528501;           // (port)
constexpr int HIXERR_SVL_SHUTDOWN = -6528502;
constexpr int HIXERR_SVL_REGISTER = -6528503;       // (file)
constexpr int HIXERR_SVL_DEREGISTER = -6528504;     // (file)
constexpr int HIXERR_SVL_NOT_RUNNING = -6528505;
constexpr int HIXERR_SVL_MULTIPLE = -6528506;
constexpr int HIXERR_SVL_LOAD = -6528507;

// transcoding stream
constexpr int HIXERR_SVLT_REGISTER = -6528601;
constexpr int HIXERR_SVLT_DEREGISTER = -6528602;
constexpr int HIXERR_SVLT_DISABLED = -6528603;
constexpr int HIXERR_SVLT_LOAD = -6528604;
