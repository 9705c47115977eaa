// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// What the app and oveska-render say of their licence, with --help and --version (and in
// oveska-render's man page).
inline constexpr const char* licenceLine
    = "License AGPL-3.0-or-later: GNU Affero GPL version 3 or later, with NO WARRANTY.";
