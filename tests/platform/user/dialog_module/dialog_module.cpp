// A resource-only phone module holding the dialog templates of the dialog tests.
