/*
 * Describes three content types to the run-time type registry under the "content" module, giving
 * each a name and the members a dump can walk. Member pointers tie most entries to the real field
 * or getter, while the password's key bytes are declared by name and type alone.
 */
#include "debug/dumper/ContentTypes.h"

#include "content/buildinfo/BuildInfo.h"
#include "content/crypto/VolatilePassword.h"
#include "content/store/StringPair.h"
#include "engine/io/Bytes.h"
#include "engine/types/TypeDeclaration.h"
#include "engine/types/TypeRegistry.h"

namespace vemlo {

void RegisterContentTypes() {
  auto& module = engine::TypeRegistry::LoadModule("content");
  module.Register<StringPair>("StringPair", engine::TypeDeclaration<StringPair>()
                                                .AsStruct()
                                                .Field("Key", &StringPair::Key)
                                                .Field("Value", &StringPair::Value));
  // C++ cannot list a class's members by itself, so a field added to BuildInfo stays out of dumps
  // until it is registered here too.
  module.Register<BuildInfo>("BuildInfo", engine::TypeDeclaration<BuildInfo>()
                                              .Field("bundleVersion", &BuildInfo::bundleVersion)
                                              .Field("buildTime", &BuildInfo::buildTime));
  // The key file's bytes are the password's key material; this registration cannot reach them
  // anyway, and a dump must never show them.
  module.Register<VolatilePassword>("VolatilePassword", engine::TypeDeclaration<VolatilePassword>()
                                                            .OpaqueField<engine::Bytes>("m_Base")
                                                            .NonPublic()
                                                            .Secret()
                                                            .Property("HasKeyFile", &VolatilePassword::HasKeyFile));
}

}  // namespace vemlo
