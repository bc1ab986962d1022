// The "delete" sub-command. PAPPL 1.3 gives a printer added while the server runs the printer-id 0
// in its attributes (the real id only after a restart), and its own "delete" looks the id up there
// and so refuses every printer added since the server started. The server's list of configured
// printers carries the real ids.

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "printer_app/app.h"

namespace qvapp {
namespace {

// The printer-id of the named printer in the server's list; 0 when it has none.
int FindPrinterId(http_t* http, const std::string& name) {
    ipp_t* request = ippNewRequest(IPP_OP_GET_SYSTEM_ATTRIBUTES);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr,
                 "ipp://localhost/ipp/system");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "system-configured-printers");
    ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
    int id = 0;
    ipp_attribute_t* printers =
        ippFindAttribute(response, "system-configured-printers", IPP_TAG_BEGIN_COLLECTION);
    for (int i = 0; printers != nullptr && i < ippGetCount(printers) && id == 0; ++i) {
        ipp_t* printer = ippGetCollection(printers, i);
        const char* printerName =
            ippGetString(ippFindAttribute(printer, "printer-name", IPP_TAG_ZERO), 0, nullptr);
        if (printerName != nullptr && name == printerName) {
            id = ippGetInteger(ippFindAttribute(printer, "printer-id", IPP_TAG_INTEGER), 0);
        }
    }
    ippDelete(response);
    return id;
}

}  // namespace

// PAPPL puts the socket in SNAP_COMMON for root and in the temporary folder for other users.
std::string App::SocketPath() const {
    if (getuid() == 0) {
        return stateDir + "/" + kAppName + ".sock";
    }
    return TempDir() + "/" + kAppName + std::to_string(getuid()) + ".sock";
}

bool DeletePrinterCommand(const App& app, const std::vector<char*>& args, int* status) {
    // Only "delete -d PRINTER" against a running server; anything else stays PAPPL's.
    std::string name;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "-d" && i + 1 < args.size()) {
            name = args[++i];
        } else if (arg.starts_with("-d") && arg.size() > 2) {
            name = std::string(arg.substr(2));
        } else {
            return false;
        }
    }
    if (name.empty()) {
        return false;
    }
    http_t* http = httpConnect2(app.SocketPath().c_str(), 0, nullptr, AF_LOCAL,
                                HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    if (http == nullptr) {
        return false;
    }
    const int id = FindPrinterId(http, name);
    if (id == 0) {
        std::fprintf(stderr, "%s: Unable to get information for printer: %s\n", kAppName,
                     cupsLastError() == IPP_STATUS_OK ? "no such printer" : cupsLastErrorString());
        httpClose(http);
        *status = 1;
        return true;
    }
    ipp_t* request = ippNewRequest(IPP_OP_DELETE_PRINTER);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr,
                 "ipp://localhost/ipp/system");
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "printer-id", id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                 cupsUser());
    ippDelete(cupsDoRequest(http, request, "/ipp/system"));
    httpClose(http);
    if (cupsLastError() != IPP_STATUS_OK) {
        std::fprintf(stderr, "%s: Unable to delete printer: %s\n", kAppName, cupsLastErrorString());
        *status = 1;
        return true;
    }
    *status = 0;
    return true;
}

}  // namespace qvapp
