// A resource-only phone module holding the menus of the menu-bar tests.
