/*
 * Two plain forwarders, defined out of line so callers needn't include kernels/table.hpp
 * themselves.
 */
#include "kernels/table_linked.hpp"

#include "kernels/table.hpp"

namespace morlix {

const Kernels& linked_reference_table() noexcept { return kernel_tables::reference; }

const Kernels* linked_table_for(Level level) noexcept { return kernels_for(level); }

}  // namespace morlix
