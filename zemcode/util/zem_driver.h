// The platform driver. For now only the log file hook exists.
#pragma once

// Appends formatted text to the log file (held back until the file opens).
void driver_log_printf(char const* format, ...) __attribute__((format(printf, 1, 2)));
