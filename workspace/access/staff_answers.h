/*
 * Holds the refusals as finished JSON text, so an edited one must still be valid JSON. The HTTP
 * status is chosen where a constant is used, not here.
 */
#pragma once

// The fixed answers of the request gate and the staff access endpoints.
inline constexpr char kSignInNeededJson[] =
    R"({"ok":false,"rbacRequired":true,"error":"Please sign in with your staff account to perform this action."})";
inline constexpr char kExportRefusedJson[] =
    R"({"ok":false,"rbacDenied":true,"error":"Your account does not have permission to export or download data."})";
inline constexpr char kReadOnlyRefusedJson[] =
    R"({"ok":false,"rbacDenied":true,"error":"Your account has read-only access and cannot create or modify records."})";
inline constexpr char kActionRefusedJson[] =
    R"({"ok":false,"rbacDenied":true,"error":"This action is restricted by your administrator."})";
inline constexpr char kNoSuchUserJson[] = R"({"ok":false,"error":"User account not found."})";
inline constexpr char kSuspendedUserJson[] =
    R"({"ok":false,"error":"This staff account is currently suspended. Contact your administrator."})";
// Answers only a PIN that was really compared and started no lockout; during a lockout the sign-in
// answers 429 with the wait instead.
inline constexpr char kWrongPinJson[] = R"({"ok":false,"error":"Incorrect PIN. Please try again."})";
inline constexpr char kSaveNotAllowedJson[] =
    R"({"ok":false,"rbacDenied":true,"error":"Administrator permission or Admin PIN is required to update users and roles."})";
// Only an active user whose roleId is "admin" counts here, not one with canManageUsers through
// another role. The save checks this even with staff access off.
inline constexpr char kNoAdministratorLeftJson[] =
    R"({"ok":false,"error":"At least one active Owner / Administrator account must remain enabled."})";
inline constexpr char kAdministratorWithoutPinJson[] =
    R"({"ok":false,"error":"Set a 4-8 digit PIN on your Owner / Administrator account before turning on Staff Access."})";
