#pragma once

#include <string>

// Values fixed when the program is built (CMake cache variables of the same
// names), with the environment overrides that point tests at local fakes.

// The outside services the workspace calls. Each has a built-in base address
// that the environment variable ORVANE_<NAME>_BASE replaces when it is set.
enum class OutsideService {
    ProductApi,  // ORVANE_API_BASE: the publisher's product web service
    Mspace,      // ORVANE_MSPACE_BASE: MSpace bulk SMS
    CloudBackup,  // ORVANE_CLOUD_BACKUP_BASE: the product web service, for remote cloud backups only
};

// The base address in use: the trimmed override without one trailing "/" or
// "\", when it is set and not blank; otherwise the built-in one. Read on every call.
std::string OutsideServiceBase(OutsideService service);
// The built-in base address, whatever the environment says.
std::string BuiltInServiceBase(OutsideService service);

// The publisher's name and contact details shown in the interface's "about" box.
struct PublisherInfo {
    std::string company;
    std::string website;
    std::string email;
    std::string whatsapp;
    std::string whatsappUrl;
    std::string providerRequestEmail;  // named on requests for a new messaging provider
};
const PublisherInfo& Publisher();
