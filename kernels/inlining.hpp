// How the generic block loops (kernels/*_blocks.hpp) get a level's steps inlined.
// A loop knows no instruction set and is compiled outside any target region; the
// Block it runs is compiled in its level's. A kernel is flattened so that its loop
// and the Block's steps become one function: a step left as a call, once per block,
// costs a quarter of the speed or more.
//
// GCC's flatten inlines the whole tree of calls below the kernel. Clang's inlines
// only the calls written in the flattened function itself, and leaves the rest to
// its own measure, which refuses a step into a loop of another target, and also,
// once the loop is inside the kernel, a step that holds inline assembly on vectors
// into a kernel of more instructions than the step's own. So with clang each loop
// that calls a Block's steps is flattened too: its own calls are then inlined
// wherever the loop is. A loop is only ever inlined into a kernel, never compiled
// as a function of its own, so no step's instructions land in code without its
// target.
#pragma once

#if defined(__clang__)
#define MORLIX_BLOCK_LOOP [[gnu::always_inline, gnu::flatten]] inline
#else
#define MORLIX_BLOCK_LOOP [[gnu::always_inline]] inline
#endif
