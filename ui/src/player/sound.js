// Sound and display screen: equaliser, presets, playback and theme preferences.

import { $, numberOr } from "../lib/dom.js";
import { showError, showInfo } from "../lib/toasts.js";
import { showPlayModes, showVolume } from "./now-playing.js";
import { applyEqualiser, player } from "./playback.js";
import { EQ_FREQUENCIES, PRESET_NAMES, applyPresetToSettings, saveSettings, state } from "./state.js";
import { isLive } from "./tracks.js";

export function buildEqualiser() {
  const host = $("eqBands");
  EQ_FREQUENCIES.forEach((frequency, i) => {
    const label = frequency >= 1000 ? frequency / 1000 + "k" : String(frequency);
    const band = document.createElement("div");
    band.className = "eq-band";
    const out = document.createElement("output");
    const input = document.createElement("input");
    input.type = "range";
    input.min = "-12";
    input.max = "12";
    input.step = "1";
    input.id = "eqBand" + i;
    input.setAttribute("aria-label", label + " hertz band");
    input.addEventListener("input", () => {
      const bands = EQ_FREQUENCIES.map((_, k) => numberOr((state.settings.eqBands || [])[k], 0));
      bands[i] = Number(input.value);
      saveSettings({ eqBands: bands, eqPreset: "custom" });
      applyEqualiser();
      showSettings();
    });
    const caption = document.createElement("span");
    caption.textContent = label;
    band.append(out, input, caption);
    host.append(band);
  });
}

async function applyPreset(name) {
  try {
    await applyPresetToSettings(name);
    applyEqualiser();
    showInfo("Equaliser preset: " + $("presetSelect").selectedOptions[0].textContent + ".");
  } catch (error) {
    showError("Could not apply the preset: " + error.message);
  }
  showSettings();
}

function applyTheme() {
  const theme = ["light", "dark"].includes(state.settings.theme) ? state.settings.theme : "system";
  document.documentElement.dataset.theme = theme;
  $("themeBtn").setAttribute("aria-label", "Theme: " + theme + ". Change theme");
  $("themeBtn").title = "Theme: " + theme;
}

export function wireSettings() {
  $("presetSelect").addEventListener("change", (event) => applyPreset(event.target.value));
  const slider = (id, key) => $(id).addEventListener("input", (event) => {
    saveSettings({ [key]: Number(event.target.value), eqPreset: "custom" });
    applyEqualiser();
    showSettings();
  });
  slider("bassBoost", "bassBoost");
  slider("preamp", "preamp");
  $("crossfade").addEventListener("input", (event) => { saveSettings({ crossfadeSecs: Number(event.target.value) }); showSettings(); });
  $("speed").addEventListener("change", (event) => {
    saveSettings({ playbackSpeed: Number(event.target.value) });
    if (player.active && !isLive(player.current)) player.active.el.playbackRate = Number(event.target.value);
  });
  $("vizStyle").addEventListener("change", (event) => saveSettings({ visualizerStyle: event.target.value }));
  $("themeSelect").addEventListener("change", (event) => { saveSettings({ theme: event.target.value }); applyTheme(); });
  $("themeBtn").addEventListener("click", () => {
    const themes = ["system", "light", "dark"];
    saveSettings({ theme: themes[(themes.indexOf(state.settings.theme) + 1) % themes.length] });
    applyTheme();
    showSettings();
  });
}

// Puts every stored preference into its control.
export function showSettings() {
  const s = state.settings;
  const preset = PRESET_NAMES.includes(s.eqPreset) ? s.eqPreset : "custom";
  $("presetSelect").value = preset;
  $("presetSelect").querySelector("[value='custom']").hidden = preset !== "custom";
  const bands = Array.isArray(s.eqBands) ? s.eqBands : [];
  EQ_FREQUENCIES.forEach((_, i) => {
    const input = $("eqBand" + i);
    const value = numberOr(bands[i], 0);
    input.value = String(value);
    input.setAttribute("aria-valuetext", (value > 0 ? "+" : "") + value + " decibels");
    input.previousElementSibling.textContent = (value > 0 ? "+" : "") + value;
  });
  $("bassBoost").value = String(numberOr(s.bassBoost, 0));
  $("bassBoostOut").textContent = numberOr(s.bassBoost, 0) + " dB";
  $("preamp").value = String(numberOr(s.preamp, 0));
  $("preampOut").textContent = numberOr(s.preamp, 0) + " dB";
  $("crossfade").value = String(numberOr(s.crossfadeSecs, 0));
  $("crossfadeOut").textContent = numberOr(s.crossfadeSecs, 0) ? numberOr(s.crossfadeSecs, 0) + " s" : "off";
  const speed = String(numberOr(s.playbackSpeed, 1));
  if (!Array.from($("speed").options).some((o) => o.value === speed)) $("speed").append(new Option(speed + "\u00d7", speed));
  $("speed").value = speed;
  $("vizStyle").value = ["bars", "wave", "circle", "off"].includes(s.visualizerStyle) ? s.visualizerStyle : "bars";
  $("themeSelect").value = ["light", "dark"].includes(s.theme) ? s.theme : "system";
  showPlayModes();
  $("folderInput").placeholder = s.musicFolder ? String(s.musicFolder) : $("folderInput").placeholder;
  if (!$("folderInput").value && s.musicFolder) $("folderInput").value = String(s.musicFolder);
  applyTheme();
  showVolume();
}
