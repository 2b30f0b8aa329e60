// The frontend's sample string bank; see fe_text_writer.h.
#include "tools/lib/fe_text_writer.h"

#include "kiln/cmn/error.h"
#include "tools/lib/loc_writer.h"
#include "tools/lib/save_bytes.h"

namespace tools {

namespace {

constexpr size_t kLanguages = 7;

// Money patterns of a grouping separator.
std::vector<FETextString> MoneyPatterns() {
  const char* seps[kLanguages] = {",", " ", ".", ".", ".", " ", "."};
  std::vector<FETextString> out = {{1700, {}}, {1701, {}}, {1702, {}}, {1703, {}}};
  for (const char* s : seps) {
    const std::string sep = s;
    out[0].texts.push_back("%d" + sep + "%03d" + sep + "%03d");
    out[1].texts.push_back("%c%d" + sep + "%03d" + sep + "%03d");
    out[2].texts.push_back("%d" + sep + "%03d");
    out[3].texts.push_back("%c%d" + sep + "%03d");
  }
  return out;
}

}  // namespace

const std::vector<FETextString>& FETextWriter_SampleStrings() {
  static const std::vector<FETextString> strings = [] {
    std::vector<FETextString> s = {
        {480, {"Fifties", "Années 50", "Fünfziger", "Anni 50", "Años 50", "Femtiotal", "Anos 50"}},
        {481, {"Sixties", "Années 60", "Sechziger", "Anni 60", "Años 60", "Sextiotal", "Anos 60"}},
        {482, {"Seventies", "Années 70", "Siebziger", "Anni 70", "Años 70", "Sjuttiotal", "Anos 70"}},
        {299, {"Unavailable", "Indisponible", "Nicht verfügbar", "Non disponibile", "No disponible", "Ej tillgänglig",
               "Indisponível"}},
        {610, {"Custom colour", "Couleur personnalisée", "Eigene Farbe", "Colore personale", "Color propio",
               "Egen färg", "Cor própria"}},
        {611, {"Custom...", "Personnaliser...", "Eigene...", "Personale...", "Propio...", "Egen...", "Própria..."}},
        {702, {"OK", "OK", "OK", "OK", "Aceptar", "OK", "OK"}},
        {703, {"Cancel", "Annuler", "Abbrechen", "Annulla", "Cancelar", "Avbryt", "Cancelar"}},
        {704, {"Yes", "Oui", "Ja", "Sì", "Sí", "Ja", "Sim"}},
        {705, {"No", "Non", "Nein", "No", "No", "Nej", "Não"}},
        {1000, {"Common controls", "Commandes", "Bedienelemente", "Controlli", "Controles", "Kontroller",
                "Controles"}},
    };
    for (FETextString& m : MoneyPatterns()) s.push_back(std::move(m));
    return s;
  }();
  return strings;
}

std::vector<uint8_t> FETextWriter_Bank(const std::vector<FETextString>& strings) {
  LocWriter w(true);
  for (size_t l = 0; l < kLanguages; ++l) {
    std::vector<std::string> texts;
    for (const FETextString& s : strings) texts.push_back(l < s.texts.size() ? s.texts[l] : std::string());
    w.AddLanguage(std::move(texts));
  }
  for (size_t i = 0; i < strings.size(); ++i) w.AddId(strings[i].id, static_cast<uint16_t>(i));
  std::vector<uint8_t> out;
  if (!w.Build(&out)) return {};
  return out;
}

bool FETextWriter_WriteSample(const std::string& path) {
  const std::vector<uint8_t> bank = FETextWriter_Bank(FETextWriter_SampleStrings());
  if (bank.empty() || !TOOLS_savebytes(path, bank)) {
    KILN_ERROR("FETextWriter_WriteSample - cannot write %s\n", path.c_str());
    return false;
  }
  return true;
}

}  // namespace tools
