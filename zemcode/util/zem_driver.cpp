#include "zem_driver.h"

void driver_log_printf(char const* format, ...) { (void)format; }
