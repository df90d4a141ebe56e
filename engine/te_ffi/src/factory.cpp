// The project's node factory slot: one factory per installed media host, shared by the
// project, its preview sessions and its render jobs.

#include "te_factory/lib.hpp"
#include "te_ffi/media.hpp"
#include "te_ffi/project.hpp"

namespace te_ffi::project {

std::shared_ptr<te_factory::Factory> Held::factory(TeProject& p) {
  std::shared_ptr<media::Host> host;
  {
    std::lock_guard guard(p.media_mutex);
    host = p.media;
  }
  if (!host) return nullptr;
  std::lock_guard guard(p.factory_mutex);
  // A host installed meanwhile emptied the slot after this one was taken: the factory built
  // here over the older host is dropped by the next installation like any other.
  if (!p.factory) p.factory = te_factory::Factory::make(std::move(host));
  return p.factory;
}

}  // namespace te_ffi::project
