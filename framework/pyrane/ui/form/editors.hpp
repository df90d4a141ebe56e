#pragma once
// The composite editors: contact, business identifiers, location and description, each a framed
// box with a header, and the vehicle parameters editor. Their rules live in editor_models.hpp.
#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pyrane/core/provider.hpp"
#include "pyrane/model/handlers.hpp"
#include "pyrane/ui/form/editor_models.hpp"
#include "pyrane/ui/form/fields.hpp"
#include "pyrane/ui/widget/decorations.hpp"

namespace pyrane::ui::form {

// The frame every composite editor draws: an outline, then a row of an icon and the title.
class EditorFrame : public FieldFrameBox {
public:
    EditorFrame(const std::string& icon, const std::string& titleKey);
    Gtk::Box& body() { return body_; }
    const Gtk::Label& title() const { return title_; }

private:
    Gtk::Box header_{Gtk::ORIENTATION_HORIZONTAL, 8};
    Gtk::Image icon_;
    Gtk::Label title_;
    Gtk::Box body_{Gtk::ORIENTATION_VERTICAL, 8};
};

class ContactEditor : public EditorFrame {
public:
    explicit ContactEditor(const model::PropertyHandler& handler);
    CheckedField& phone() { return phone_; }
    CheckedField& email() { return email_; }

private:
    void report(std::optional<model::Contact> contact);
    std::function<void(const model::Contact&)> onChanged_;
    ContactEditorModel model_;
    CheckedField phone_, email_;
};

class BusinessIdentifiersEditor : public EditorFrame {
public:
    explicit BusinessIdentifiersEditor(const model::PropertyHandler& handler);
    CheckedField& field(BusinessIdentifiersEditorModel::Field f) { return *fields_[f]; }

private:
    void changed(BusinessIdentifiersEditorModel::Field f, const std::string& text);
    std::function<void(const model::BusinessIdentifiers&)> onChanged_;
    BusinessIdentifiersEditorModel model_;
    std::vector<std::unique_ptr<CheckedField>> fields_;
};

class LocationEditor : public EditorFrame {
public:
    LocationEditor(const core::Context& context, const model::PropertyHandler& handler);
    CheckedField& city() { return city_; }
    CheckedField& region() { return region_; }
    CheckedField& postalCode() { return postalCode_; }
    CheckedField& latitude() { return latitude_; }
    CheckedField& longitude() { return longitude_; }
    Gtk::Button& pickButton() { return *pick_; }
    // The host's check: the two coordinate fields.
    bool validate();
    // Writes a picked point into the coordinate fields, each as its shortest text.
    void setPoint(double latitude, double longitude);

private:
    void updateLocation();
    std::function<void(const model::Location&)> onChanged_;
    CheckedField city_, region_, postalCode_, latitude_, longitude_;
    Gtk::Box cityRow_{Gtk::ORIENTATION_HORIZONTAL, 8};
    FieldFrameBox coordinates_{Gtk::ORIENTATION_VERTICAL, 0};
    WrapRow coordinatesRow_{3};
    Gtk::Button* pick_ = nullptr;
};

class DescriptionEditor : public EditorFrame {
public:
    explicit DescriptionEditor(const model::PropertyHandler& handler);
    ~DescriptionEditor() override;
    Glib::RefPtr<Gtk::TextBuffer> controller() const { return controller_; }

private:
    std::function<void(const model::Description&)> onChanged_;
    DescriptionEditorModel model_;
    Glib::RefPtr<Gtk::TextBuffer> controller_;
    sigc::connection observed_;
};

// Twenty rows in the vocabulary's order: a field per text or integer parameter, a switch per flag.
class ParametersEditor : public FieldFrameBox {
public:
    explicit ParametersEditor(const model::PropertyHandler& handler);
    Gtk::Entry* entry(const std::string& key);
    Gtk::Switch* flagSwitch(const std::string& key);
    const ParametersEditorModel& model() const { return model_; }

private:
    struct Row {
        std::string key;
        Gtk::Entry* entry = nullptr;
        Gtk::Switch* toggle = nullptr;
        std::unique_ptr<bloc::BooleanCubit> flag;  // the row's own state, made when first needed
    };
    void setFlag(Row& row, bool on);
    std::function<void(std::shared_ptr<model::TextMap>)> onChanged_;
    ParametersEditorModel model_;
    Gtk::Label title_;
    std::vector<std::unique_ptr<Row>> rows_;
};

// A crossed box standing in for controls that do not exist yet; 400 by 400 unless constrained.
class PlaceholderBox : public Gtk::DrawingArea {
public:
    PlaceholderBox();

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
    void get_preferred_width_vfunc(int& minimum, int& natural) const override;
    void get_preferred_height_vfunc(int& minimum, int& natural) const override;
};

}  // namespace pyrane::ui::form
