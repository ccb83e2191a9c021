#pragma once

#include <cstdint>

// Window message numbers. The custom ones keep the values the panes and the launcher agree on
// (WM_USER + n); the standard ones keep their Windows values so handlers read the same everywhere.

using UINT = uint32_t;
using WPARAM = intptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr UINT WM_USER = 0x0400;

constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;

// System command codes (WM_SYSCOMMAND wParam, standard ones masked with 0xFFF0).
constexpr WPARAM SC_SIZE = 0xF000;
constexpr WPARAM SC_MOVE = 0xF010;
constexpr WPARAM SC_MINIMIZE = 0xF020;
constexpr WPARAM SC_MAXIMIZE = 0xF030;
constexpr WPARAM SC_CLOSE = 0xF060;
constexpr WPARAM SC_RESTORE = 0xF120;

// Private system commands between launcher and viewer.
constexpr WPARAM SC_PEER_RESTORE = 0xF400;
constexpr WPARAM SC_PEER_CLOSE = 0xF401;
constexpr WPARAM SC_PEER_SETUP = 0xF402;

constexpr UINT WM_FULLSCREEN = WM_USER + 101;
constexpr UINT WM_MENUSEL = WM_USER + 103;
constexpr UINT WM_TIMEBARPOS = WM_USER + 104;
constexpr UINT WM_PLAYPANEL = WM_USER + 105;
constexpr UINT WM_PLAYMSG = WM_USER + 106;
constexpr UINT WM_SETUPCHANGED = WM_USER + 107;
constexpr UINT WM_MAPEVENT = WM_USER + 108;
constexpr UINT WM_HTTP_RESULT = WM_USER + 301;
constexpr UINT WM_GPSDATA = WM_USER + 302;
// WM_GPSDATA wParam values beyond the player's 2 (one position) and 3 (no GPS in the stream):
// the whole track of the recording that opened (payload: its GpsTrack), drawn as a line.
constexpr WPARAM kGpsWholeTrack = 4;
constexpr UINT WM_CAMERA_LIST = WM_USER + 303;
constexpr UINT WM_LOGIN_DEVLIST = WM_USER + 304;
constexpr UINT WM_DEVSEL = WM_USER + 305;
constexpr UINT WM_FILECTRL_STEP = WM_USER + 306;
constexpr UINT WM_HTTP_PROGRESS = WM_USER + 307;
constexpr UINT WM_MICMSG = WM_USER + 308;
// WM_MICMSG wParam values beyond 0 (a captured buffer; to the owner: the talk failed or ended by
// itself) and 1 (close the talk). The talk starts off the UI thread, so the owner hears later:
constexpr WPARAM kMicStartResult = 2;  // to the owner: lParam 1 the talk runs, 0 it failed
constexpr WPARAM kMicClosed = 3;       // to the owner: the session has closed
constexpr WPARAM kMicLinkNotice = 4;   // the link thread to the voice control (payload)
constexpr UINT WM_WEBCLOSED = WM_USER + 309;
// A recording to open in the playback panel (payload: its path), from the command line or from
// a second start of the viewer over the peer link.
constexpr UINT WM_OPENFILE = WM_USER + 310;
// A file was written into the copy-to-local folder (a clip, say): the local list reads it again.
constexpr UINT WM_LOCALFILES = WM_USER + 311;

static_assert(WM_FULLSCREEN == 1125 && WM_MENUSEL == 1127 && WM_TIMEBARPOS == 1128);
static_assert(WM_PLAYPANEL == 1129 && WM_SETUPCHANGED == 1131 && WM_HTTP_RESULT == 1325);
static_assert(WM_CAMERA_LIST == 1327 && WM_DEVSEL == 1329);

// Message-box buttons and answers.
constexpr int MB_OK = 0x0;
constexpr int MB_OKCANCEL = 0x1;
constexpr int MB_YESNO = 0x4;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
