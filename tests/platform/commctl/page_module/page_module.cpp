// A resource-only phone module holding the pages and texts of the property sheet tests.
