// The "Bindings" view: every import of every object in the file's library tree with the
// version it asks for and the object that provides it, as the loader would bind it; the
// unresolved ones first (strong, then weak), then the rest in load order.
#include "CRecordRows.h"
#include "CView.h"
#include "CViewTable.h"
#include "modDemangledList.h"
#include "modDependencies.h"

#include <kestrix/CElfDependencies.h>
#include <kestrix/CElfEditor.h>

#include <algorithm>

namespace kestrix::view {

namespace {

struct Bound {
    const CElfDependencies* deps;
    const CElfBinding* b;
    const std::vector<std::string>* demangled = nullptr;  // the names' demangled forms, while shown so
    std::string_view Name() const {
        return modDemangledList::Shown(demangled, static_cast<size_t>(b - deps->Bindings.data()), b->name);
    }
    const std::string& Importer() const { return deps->Objects[static_cast<size_t>(b->object)].path; }
};

std::string ProviderText(const Bound& r) {
    if (r.b->provider >= 0) return r.deps->Objects[static_cast<size_t>(r.b->provider)].path;
    return r.b->weak ? "(weak, unbound)" : "(undefined)";
}

constexpr Column<Bound> kColumns[] = {
    {{"Symbol"}, [](const Bound& r) { return std::string(r.Name()); }, nullptr, [](const Bound& r) { return r.Name(); }},
    {{"Version"}, [](const Bound& r) { return std::string(r.b->version); }, nullptr,
     [](const Bound& r) { return r.b->version; }},
    {{"Imported by"}, [](const Bound& r) { return r.Importer(); }, nullptr,
     [](const Bound& r) { return std::string_view(r.Importer()); }},
    {{"Provided by"}, ProviderText},
};

// The bindings' positions in the order shown: unbound strong imports, unbound weak ones,
// then the bound, each group in load order.
std::vector<size_t> Order(const CElfDependencies& deps) {
    std::vector<size_t> order(deps.Bindings.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const auto group = [&](size_t i) {
        const CElfBinding& b = deps.Bindings[i];
        return b.provider >= 0 ? 2 : b.weak ? 1 : 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return group(a) < group(b); });
    return order;
}

CFilled Fill(CViewTable& table, const std::shared_ptr<CElfEditor>& doc, const CFillContext& context) {
    table.SetColumns(kColumns);
    std::shared_ptr<const CElfDependencies> deps = modDependencies::For(doc);
    if (!deps || !deps->Error.empty() || deps->Bindings.empty()) {
        table.AddRow({"(none)", "", "", deps && !deps->Error.empty() ? deps->Error : std::string("no imports")});
        return {};
    }
    auto order = std::make_shared<const std::vector<size_t>>(Order(*deps));
    std::shared_ptr<const std::vector<std::string>> demangled;
    if (context.demangled)
        demangled = modDemangledList::Make(deps->Bindings.size(), [&](size_t i) { return deps->Bindings[i].name; });
    table.AddBlock(RecordRows(kColumns, IndexRecords(order->size(), [deps, order, demangled](size_t i) {
                                  return Bound{deps.get(), &deps->Bindings[(*order)[i]], demangled.get()};
                              })));
    return {true, nullptr};
}

std::string Detail(const CElfEditor& doc, size_t row) {
    const auto deps = modDependencies::Cached(doc);
    if (!deps || !deps->Error.empty()) return {};
    const std::vector<size_t> order = Order(*deps);
    if (row >= order.size()) return {};
    const Bound r{deps.get(), &deps->Bindings[order[row]]};
    std::string text = std::string(r.b->name);
    if (!r.b->version.empty()) text += ", version " + std::string(r.b->version);
    text += "\nimported by: " + r.Importer() + '\n';
    if (r.b->provider >= 0) return text + "provided by: " + ProviderText(r) + '\n';
    text += r.b->weak ? "a weak import no object defines: it stays 0\n" : "no object in the scope defines it\n";
    text += "searched:\n";
    for (const CElfLoadedObject& o : deps->Objects) text += "    " + o.path + '\n';
    return text;
}

}  // namespace

extern const CView kBindingsView{"Bindings", CElfWarning::Subject::File, Fill, Detail};

}  // namespace kestrix::view
