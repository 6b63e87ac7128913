// What the library exports. It is built with hidden visibility, so that only
// its public interface reaches the dynamic symbol table: every installed
// header opens its declarations with QORDEX_API_BEGIN and closes them with
// QORDEX_API_END. The simulated drives and the host backends stay inside.
#pragma once

#define QORDEX_API_BEGIN _Pragma("GCC visibility push(default)")
#define QORDEX_API_END _Pragma("GCC visibility pop")
