// The report on a failed child command, by its error number.
#pragma once

[[noreturn]] void explainerror(void);
