// KeloCameraRs.dll carries resources only: the texts, the menu bar and the settings
// pages that the camera's deliverables load by number.
