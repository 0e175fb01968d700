#pragma once
// The interface through which a control takes part in the per-window layout store:
// the base window walks its controls, hands each one that offers this interface the
// bytes stored under its name, and stores what it writes back when the window goes.
#include "platform/core/Exception.h"

class QIODevice;

// Raised by LoadSettings when a stored layout cannot be read or applied.
KV_EXCEPTION_CLASS(ELoadSettingComponentError, Exception)

// "ZMP Load component settings error : '<message>'"
ELoadSettingComponentError MakeLoadSettingComponentError(const QString& message);

class IComponentSettings {
public:
    virtual ~IComponentSettings() = default;
    // Restores the layout from the stream (read from its start).
    virtual void LoadSettings(QIODevice* data) = 0;
    // Writes the layout at the stream's current position.
    virtual void SaveSettings(QIODevice* data) = 0;
    virtual bool GetComponentSettingsEnabled() const = 0;
    virtual void SetComponentSettingsEnabled(bool value) = 0;
    bool ComponentSettingsEnabled() const { return GetComponentSettingsEnabled(); }
};

// Reads the whole device from its start as text in the system's 8-bit code page
// (Latin-1 here) and returns its lines; raises Exception when it cannot be read.
QStringList ReadSettingsLines(QIODevice* data);
// Appends text at the device's current position in the same code page.
void WriteSettingsText(QIODevice* data, const QString& text);
