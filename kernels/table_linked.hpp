// The dispatch tables as a separately compiled unit (kernels/table_linked.cpp), for
// programs made of many small executables: each fuzz target and replay driver links
// the one object instead of compiling every level's kernels again, which is most of
// the time of building one.
#pragma once

#include "kernels/jobs.hpp"
#include "kernels/levels.hpp"

namespace morlix {

// The reference table: the plain cores.
const Kernels& linked_reference_table() noexcept;

// The table of a level; nullptr for a level this build has none for.
const Kernels* linked_table_for(Level level) noexcept;

}  // namespace morlix
