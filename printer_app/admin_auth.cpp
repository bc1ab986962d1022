// Who may administer the server over IPP and the web: root and the members of the admin group,
// checked with PAM, or anyone who knows the web password the administrator set. Printing stays
// open to everyone, and a job's owner may still cancel, hold and release it. PAPPL 1.3 lets every
// loopback client administer the server when no authentication is set up, and its own PAM check
// admits only the admin group, never root; this callback replaces both.

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "printer_app/app.h"

namespace qvapp {
namespace {

struct Credentials {
    std::string user;
    std::string password;
};

bool DecodeBasic(const char* header, Credentials& credentials) {
    if (header == nullptr || std::strncmp(header, "Basic ", 6) != 0) {
        return false;
    }
    const char* value = header + 6;
    while (*value == ' ') {
        ++value;
    }
    char decoded[1024];
    int length = sizeof(decoded) - 1;
    if (httpDecode64_2(decoded, &length, value) == nullptr || length < 0) {
        return false;
    }
    const std::string text(decoded, static_cast<std::size_t>(length));
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    credentials.user = text.substr(0, colon);
    credentials.password = text.substr(colon + 1);
    return true;
}

int Converse(int count, const struct pam_message** messages, struct pam_response** responses,
             void* data) {
    const auto* password = static_cast<const std::string*>(data);
    auto* replies = static_cast<pam_response*>(
        std::calloc(static_cast<std::size_t>(count), sizeof(pam_response)));
    if (replies == nullptr) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF ||
            messages[i]->msg_style == PAM_PROMPT_ECHO_ON) {
            replies[i].resp = strdup(password->c_str());
        }
    }
    *responses = replies;
    return PAM_SUCCESS;
}

bool PamAccepts(const std::string& service, const Credentials& credentials) {
    pam_conv conversation{Converse, const_cast<std::string*>(&credentials.password)};
    pam_handle_t* pam = nullptr;
    if (pam_start(service.c_str(), credentials.user.c_str(), &conversation, &pam) != PAM_SUCCESS) {
        return false;
    }
    int status = pam_authenticate(pam, PAM_SILENT);
    if (status == PAM_SUCCESS) {
        status = pam_acct_mgmt(pam, PAM_SILENT);
    }
    pam_end(pam, status);
    return status == PAM_SUCCESS;
}

// Root, or a member of the group.
bool IsMember(const std::string& user, const std::string& groupName) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr) {
        return false;
    }
    if (found->pw_uid == 0) {
        return true;
    }
    struct group entryGroup {};
    struct group* adminGroup = nullptr;
    std::vector<char> groupBuffer(16384);
    if (groupName.empty() ||
        getgrnam_r(groupName.c_str(), &entryGroup, groupBuffer.data(), groupBuffer.size(),
                   &adminGroup) != 0 ||
        adminGroup == nullptr) {
        return false;
    }
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (getgrouplist(user.c_str(), found->pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    groups.resize(static_cast<std::size_t>(count));
    for (const gid_t gid : groups) {
        if (gid == adminGroup->gr_gid) {
            return true;
        }
    }
    return false;
}

// The stored hash is "NONCE~SHA256(NONCE:PASSWORD)" in hex. PAPPL 1.3's own check cuts the nonce
// at the wrong character and so accepts any password; the hash is checked here.
bool WebPasswordAccepts(pappl_system_t* system, const Credentials& credentials) {
    char stored[100];
    if (credentials.user != kWebAdminUser ||
        papplSystemGetPassword(system, stored, sizeof(stored)) == nullptr) {
        return false;
    }
    const std::string_view hash = stored;
    const std::size_t tilde = hash.find('~');
    if (tilde == std::string_view::npos || tilde == 0) {
        return false;
    }
    const std::string text = std::string(hash.substr(0, tilde)) + ":" + credentials.password;
    unsigned char digest[32];
    char hex[65];
    if (cupsHashData("sha2-256", text.data(), text.size(), digest, sizeof(digest)) < 0 ||
        cupsHashString(digest, sizeof(digest), hex, sizeof(hex)) == nullptr) {
        return false;
    }
    return hash.substr(tilde + 1) == hex;
}

// The requester of a job operation is the job's owner.
bool IsJobOwner(pappl_client_t* client) {
    pappl_job_t* job = papplClientGetJob(client);
    ipp_attribute_t* user =
        ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME);
    const char* owner = job != nullptr ? papplJobGetUsername(job) : nullptr;
    const char* name = ippGetString(user, 0, nullptr);
    return owner != nullptr && name != nullptr && std::strcmp(owner, name) == 0;
}

// PAPPL asks with the admin group for administration and for another user's job, and with a
// printer's print group (none by default) for printing.
http_status_t Authorize(pappl_client_t* client, const char* group, gid_t groupid, void* data) {
    (void)groupid;
    const App& app = *static_cast<const App*>(data);
    const bool administration = group != nullptr && app.adminGroup == group;
    if (!administration && (group == nullptr || *group == '\0')) {
        return HTTP_STATUS_CONTINUE;
    }
    // Anyone may look at a job (as before); its owner may change it.
    if (administration && papplClientGetJob(client) != nullptr &&
        (papplClientGetOperation(client) == IPP_OP_GET_JOB_ATTRIBUTES || IsJobOwner(client))) {
        return HTTP_STATUS_CONTINUE;
    }
    Credentials credentials;
    if (!DecodeBasic(httpGetField(papplClientGetHTTP(client), HTTP_FIELD_AUTHORIZATION),
                     credentials)) {
        return HTTP_STATUS_UNAUTHORIZED;
    }
    pappl_system_t* system = papplClientGetSystem(client);
    if (WebPasswordAccepts(system, credentials)) {
        papplClientSetUsername(client, kWebAdminUser);
        return HTTP_STATUS_CONTINUE;
    }
    if (!PamAccepts(app.authService, credentials)) {
        papplLogClient(client, PAPPL_LOGLEVEL_INFO, "Login of '%s' refused.",
                       credentials.user.c_str());
        return HTTP_STATUS_UNAUTHORIZED;
    }
    if (!IsMember(credentials.user, group)) {
        papplLogClient(client, PAPPL_LOGLEVEL_INFO, "'%s' is not in the group '%s'.",
                       credentials.user.c_str(), group);
        return HTTP_STATUS_FORBIDDEN;
    }
    papplClientSetUsername(client, credentials.user.c_str());
    return HTTP_STATUS_CONTINUE;
}

}  // namespace

void SetUpAdminAuth(pappl_system_t* system, App& app) {
    papplSystemSetAuthCallback(system, "Basic", Authorize, &app);
}

bool SetWebPasswordFromFile(pappl_system_t* system, const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", kAppName, path.c_str(),
                     std::strerror(errno));
        return false;
    }
    char line[256] = "";
    const bool read = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    line[std::strcspn(line, "\r\n")] = '\0';
    if (!read || std::strlen(line) < 8) {
        std::fprintf(stderr, "%s: the password in %s is shorter than 8 characters\n", kAppName,
                     path.c_str());
        return false;
    }
    char hash[100];
    papplSystemSetPassword(system,
                           papplSystemHashPassword(system, nullptr, line, hash, sizeof(hash)));
    explicit_bzero(line, sizeof(line));
    return true;
}

}  // namespace qvapp
