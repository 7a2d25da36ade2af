#pragma once

#include <QString>
#include <optional>

class TLinkData;

// The product's own databases: at the first run the catalogue, the sample account set and the template
// are restored from the backup files beside the program; at every start the template is replaced when
// the catalogue records an older version of it than the one this program carries.
namespace Provisioning {

inline const QString CatalogueName = QStringLiteral("VEVOREraVudo");
inline const QString SampleName = QStringLiteral("RUVIR_Sample");
inline const QString TemplateName = QStringLiteral("RUVIRPack");
inline const QString TemplateVersion = QStringLiteral("PKV140101");
inline const QString NoTemplateVersion = QStringLiteral("PKV090101");

// With the catalogue connection open on master: connects it to the catalogue, restoring the three
// databases first when the catalogue is missing. False (the user has been told) when the server cannot
// run.
bool ConnectCatalogue(TLinkData& link, const QString& password);

// The template version the catalogue records, or NoTemplateVersion; nothing when the query fails.
std::optional<QString> CurrentTemplateVersion(TLinkData& link);
// Replaces the template when the recorded version is older than TemplateVersion, and records it.
void UpgradeTemplate(TLinkData& link);

} // namespace Provisioning
